#include "llm/http_llm_client.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <span>
#include <thread>

#include "auth/send_within.hpp"
#include "diag/log.hpp"
#include "llm/error_reply.hpp"
#include "llm/event_stream.hpp"
#include "llm/request.hpp"
#include "net/header_line.hpp"

namespace quorvane::llm {

namespace {

using quorvane_ask::LlmError;
using quorvane_support::fail;

// Waits are slept in steps of at most this long, testing the pin between.
constexpr std::chrono::milliseconds kWaitStep{250};

// One send's outcome as the transfer saw it.
struct Exchange {
    explicit Exchange(quorvane_ask::DeltaSink& sink)
        : stream([&sink](std::string_view delta) { return sink.emit(delta); }) {}

    CURL* curl = nullptr;
    long status = 0;  // the status of the reply whose body is being read
    std::optional<std::string> retry_after;
    EventStream stream;
    bool sink_stopped = false;  // the transfer was ended because the stream ended
    std::string error_body;
    // The idle limit: the last moment a byte moved either way.
    std::chrono::milliseconds idle{0};
    std::chrono::steady_clock::time_point last_motion = std::chrono::steady_clock::now();
    curl_off_t moved = 0;
    bool went_idle = false;
};

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& x = *static_cast<Exchange*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down + up != x.moved) {
        x.moved = down + up;
        x.last_motion = now;
        return 0;
    }
    if (now - x.last_motion < x.idle) return 0;
    x.went_idle = true;
    return 1;  // ends the transfer
}

bool success(long status) {
    return status >= 200 && status <= 299;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new status line (after an interim 1xx reply): forget the old headers.
        x.retry_after.reset();
        return size * n;
    }
    if (auto value = net::header_value(line, "retry-after")) x.retry_after = std::string(*value);
    return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t bytes = size * n;
    if (x.status == 0) curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &x.status);
    if (success(x.status)) {
        if (!x.stream.feed(std::string_view(data, bytes))) {
            x.sink_stopped = true;
            return 0;  // ends the transfer: nothing more is wanted
        }
        return bytes;
    }
    const size_t room = kErrorBodyCap - x.error_body.size();
    x.error_body.append(data, std::min(bytes, room));
    // Past the cap the rest of an error body is not read.
    return bytes <= room ? bytes : 0;
}

bool offline_errno(long os_errno) {
    return os_errno == ECONNREFUSED || os_errno == ECONNRESET || os_errno == ECONNABORTED ||
           os_errno == ENOTCONN;
}

void log_retry(std::uint16_t status, unsigned attempt, std::chrono::milliseconds pause) {
    diag::info("ask", "upstream_retry",
               {{"status", diag::Value::count(status)},
                {"attempt", diag::Value::count(attempt + 1)},
                {"wait", diag::Value::millis(static_cast<std::uint64_t>(pause.count()))}});
}

enum class SendEnd { Replied, TimedOut, Failed };

struct Sent {
    SendEnd end = SendEnd::Failed;
    CURLcode code = CURLE_OK;
    long os_errno = 0;
    std::string failure;  // the transport's own text, without any header
};

}  // namespace

HttpLlmClient::HttpLlmClient(std::string base, std::optional<std::string> bearer, UpstreamGate gate,
                             CallTiming timing)
    : base_(std::move(base)),
      gate_(std::move(gate)),
      bearer_(std::move(bearer)),
      timing_(std::move(timing)) {
    if (!gate_) gate_ = process_upstream_gate();
}

HttpLlmClient::HttpLlmClient(std::string base, LlmError error, UpstreamGate gate, Refusing)
    : HttpLlmClient(std::move(base), std::nullopt, std::move(gate)) {
    refusal_ = std::move(error);
}

HttpLlmClient HttpLlmClient::refusing(std::string base, LlmError error, UpstreamGate gate) {
    return HttpLlmClient(std::move(base), std::move(error), std::move(gate), Refusing{});
}

UpstreamLimit HttpLlmClient::upstream_limit() const {
    std::lock_guard lock(limit_mutex_);
    return upstream_limit_;
}

std::optional<std::string> HttpLlmClient::bearer() const {
    std::lock_guard lock(bearer_mutex_);
    return bearer_;
}

std::chrono::system_clock::time_point HttpLlmClient::wall_now() const {
    return timing_.wall ? timing_.wall() : std::chrono::system_clock::now();
}

bool HttpLlmClient::wait(std::chrono::milliseconds total) {
    while (true) {
        if (pin_ && pin_->stale()) return false;
        if (total.count() <= 0) return true;
        const auto step = std::min(total, kWaitStep);
        if (timing_.sleep) {
            timing_.sleep(step);
        } else {
            std::this_thread::sleep_for(step);
        }
        total -= step;
    }
}

quorvane_ask::LlmResult<std::string> HttpLlmClient::stream(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) {
    truncated_.store(false);
    UpstreamLimit limit{};
    auto result = attempt(messages, mode, meta.question_id, sink, limit);
    if (!result) {
        {
            std::lock_guard lock(limit_mutex_);
            upstream_limit_ = limit;
        }
        // The error's text carries a status and the service's message, never
        // a token or a proof.
        diag::warn("ask", "upstream_failed",
                   {{"mode", diag::Value::count(static_cast<std::uint64_t>(mode))},
                    {"error", diag::Value::error(result.error().to_string())}});
    }
    return result;
}

quorvane_ask::LlmResult<std::string> HttpLlmClient::complete(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const quorvane_ask::LlmRequestMeta& meta) {
    quorvane_ask::DeltaSink sink([](std::string_view) { return false; });
    return stream(messages, mode, meta, sink);
}

quorvane_ask::LlmResult<std::pair<std::string, bool>> HttpLlmClient::read_all_call(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) {
    auto text = stream(messages, mode, meta, sink);
    if (!text) return fail(text.error());
    return std::pair{std::move(*text), false};
}

quorvane_ask::LlmResult<std::string> HttpLlmClient::attempt(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const std::string& question_id, quorvane_ask::DeltaSink& sink, UpstreamLimit& limit) {
    if (refusal_) return fail(*refusal_);
    std::optional<std::string> token = bearer();
    if (!token) return fail(LlmError::no_session());

    const std::string body = request_body(apply_input_budget(messages), mode, question_id);
    const std::string url = ask_address(base_);
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

    std::lock_guard gate(*gate_);
    limit = {};
    bool renewed = false;
    for (unsigned n = 0;;) {
        Exchange x(sink);
        Sent sent;
        {
            // A fresh handle per send: no connection is reused between tries.
            net::CurlHandle h;
            if (!curl_ready || !h.curl)
                return fail(LlmError::transport("the HTTP client could not start"));
            x.curl = h.curl;
            std::optional<std::string> proof;
            if (binding_) {
                const auto bytes =
                    std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
                proof = binding_->proof_now("POST", kAskPath, bytes);
            }
            for (const std::string& line : ask_headers(*token, proof))
                h.headers = curl_slist_append(h.headers, line.c_str());
            // No "Expect: 100-continue" round trip before a large body.
            h.headers = curl_slist_append(h.headers, "Expect:");
            char errors[CURL_ERROR_SIZE] = {};
            curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
            curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(timing_.connect.count()));
            // Idle limits, not totals: a reply that keeps streaming is never cut off.
            x.idle = timing_.idle;
            curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &x);
            curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, on_header);
            curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &x);
            curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, on_body);
            curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &x);
            curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, errors);
            sent.code = curl_easy_perform(h.curl);
            if (x.status == 0) curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &x.status);
            curl_easy_getinfo(h.curl, CURLINFO_OS_ERRNO, &sent.os_errno);
            sent.failure =
                errors[0] ? std::string(errors) : std::string(curl_easy_strerror(sent.code));
            if (x.status >= 200 && x.status <= 0xFFFF) {
                sent.end = SendEnd::Replied;
            } else {
                const bool timed_out = sent.code == CURLE_OPERATION_TIMEDOUT || x.went_idle;
                sent.end = timed_out ? SendEnd::TimedOut : SendEnd::Failed;
            }
        }

        if (sent.end == SendEnd::TimedOut) {
            if (n < max_retries_) {
                const auto pause = jittered_backoff(std::chrono::milliseconds(400), n, wall_now());
                log_retry(0, n, pause);
                if (!wait(pause)) return fail(LlmError::cancelled());
                ++n;
                continue;
            }
            return fail(LlmError::timed_out());
        }
        if (sent.end == SendEnd::Failed) {
            switch (sent.code) {
                case CURLE_COULDNT_RESOLVE_HOST:
                case CURLE_COULDNT_RESOLVE_PROXY:
                case CURLE_COULDNT_CONNECT:
                    return fail(LlmError::offline());
                case CURLE_SEND_ERROR:
                case CURLE_RECV_ERROR:
                    if (offline_errno(sent.os_errno)) return fail(LlmError::offline());
                    break;
                default:
                    break;
            }
            return fail(LlmError::transport(sent.failure));
        }

        if (success(x.status)) {
            limit = {};
            // A transfer the stream itself ended is complete; any other
            // fault while reading loses the reply, text so far included.
            if (sent.code != CURLE_OK && !x.sink_stopped) return fail(LlmError::bad_response());
            x.stream.finish();
            if (x.stream.truncated()) truncated_.store(true);
            return x.stream.reply();
        }

        const auto status = static_cast<std::uint16_t>(x.status);
        std::optional<std::uint64_t> retry_after;
        if (x.retry_after) retry_after = auth::retry_after_seconds(*x.retry_after);
        std::optional<std::uint64_t> header_wait;
        if (retry_after && *retry_after <= 0xFFFFFFFFULL) header_wait = retry_after;
        limit = net::upstream_rate_limit(status, x.error_body, header_wait);

        if (status == 401 && renew_ && !renewed) {
            renewed = true;
            diag::info("ask", "upstream_renewal");
            const RenewOutcome outcome = renew_(*token);
            if (const auto* fresh = std::get_if<FreshToken>(&outcome)) {
                {
                    std::lock_guard lock(bearer_mutex_);
                    bearer_ = fresh->token;
                }
                token = fresh->token;
                continue;
            }
            if (std::holds_alternative<NoSessionLeft>(outcome)) return fail(LlmError::no_session());
            return fail(std::get<LlmError>(outcome));
        }
        if ((status == 429 || status == 503) && n < max_retries_) {
            const std::chrono::milliseconds base(status == 429 ? 400 : 2'000);
            const auto pause = busy_wait(base, n, retry_after, wall_now());
            log_retry(status, n, pause);
            if (!wait(pause)) return fail(LlmError::cancelled());
            ++n;
            continue;
        }
        return fail(LlmError::http(status, error_body_text(x.error_body, limit)));
    }
}

}  // namespace quorvane::llm
