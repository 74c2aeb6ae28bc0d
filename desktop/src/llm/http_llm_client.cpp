/*
 * Sends a question to the answering endpoint and returns the streamed reply, retrying time-outs
 * and busy replies and renewing a refused token once. complete and read_all_call go through
 * stream, which calls attempt for the actual sends and records the rate limit and log line of a
 * failure. Each pass of attempt uses a new Exchange, which routes the body to the event stream or
 * to the error text. The gate is held for the whole attempt, while separate mutexes guard the
 * token and the last limit so that they can be read meanwhile.
 */
#include "llm/http_llm_client.hpp"

#include <span>
#include <thread>

#include "auth/send_within.hpp"
#include "diag/log.hpp"
#include "llm/error_reply.hpp"
#include "llm/event_stream.hpp"
#include "llm/request.hpp"
#include "net/exchange.hpp"

namespace quorvane::llm {

namespace {

using quorvane_ask::LlmError;
using quorvane_support::fail;

// Waits are slept in steps of at most this long, testing the pin between.
constexpr std::chrono::milliseconds kWaitStep{250};

bool success(long status) {
    return status >= 200 && status <= 299;
}

// One send's reply as it streams: a 2xx body goes to the event stream, any
// other status's body is kept up to the cap for its error text.
struct Exchange {
    // The lambda keeps a reference to the sink, so the sink must outlive the exchange.
    explicit Exchange(quorvane_ask::DeltaSink& sink)
        : stream([&sink](std::string_view delta) { return sink.emit(delta); }) {}

    EventStream stream;
    std::string error_body;

    bool take(const net::Head& head, std::string_view piece) {
        // False ends the transfer: the stream wants nothing more.
        if (success(head.status)) return stream.feed(piece);
        // Cannot wrap below zero, since at most the free room is appended. With 2,000 bytes held,
        // a piece of 100 adds 48 and ends the transfer.
        const size_t room = kErrorBodyCap - error_body.size();
        error_body.append(piece.substr(0, room));
        // Past the cap the rest of an error body is not read.
        return piece.size() <= room;
    }
};

// Attempts count from zero, so the first retry is logged as 1. A time-out has no HTTP status and
// is logged with 0.
void log_retry(std::uint16_t status, unsigned attempt, std::chrono::milliseconds pause) {
    diag::info("ask", "upstream_retry",
               {{"status", diag::Value::count(status)},
                {"attempt", diag::Value::count(attempt + 1)},
                {"wait", diag::Value::millis(static_cast<std::uint64_t>(pause.count()))}});
}

}  // namespace

HttpLlmClient::HttpLlmClient(std::string base, std::optional<std::string> bearer, UpstreamGate gate,
                             CallTiming timing)
    : base_(std::move(base)),
      gate_(std::move(gate)),
      bearer_(std::move(bearer)),
      timing_(std::move(timing)) {
    // attempt locks the gate without testing it, so an empty one is replaced here.
    if (!gate_) gate_ = process_upstream_gate();
}

HttpLlmClient::HttpLlmClient(std::string base, LlmError error, UpstreamGate gate, Refusing)
    : HttpLlmClient(std::move(base), std::nullopt, std::move(gate)) {
    // attempt tests this before the token; otherwise the missing token would answer with
    // no_session in place of the given error.
    refusal_ = std::move(error);
}

HttpLlmClient HttpLlmClient::refusing(std::string base, LlmError error, UpstreamGate gate) {
    return HttpLlmClient(std::move(base), std::move(error), std::move(gate), Refusing{});
}

// Returns a copy made under the lock, so the caller's value does not change when a later call
// fails.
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

// Returns false once the pin is stale, and tests it before looking at the time left, so even a
// zero wait can be cancelled. A wait of 600 ms sleeps 250, 250 and 100, with a test before each
// step and one after the last.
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
    // The flag describes the latest call only, so an earlier truncated reply must not carry over.
    truncated_.store(false);
    UpstreamLimit limit{};
    auto result = attempt(messages, mode, meta.question_id, sink, limit);
    if (!result) {
        {
            // Written only on failure, and the lock is released before logging.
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
    // This sink never asks to stop, so the reply is read to its end and only the returned text
    // matters.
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
    // The refusal and the missing token are settled before the gate is taken, so these failures do
    // not wait behind another call.
    if (refusal_) return fail(*refusal_);
    std::optional<std::string> token = bearer();
    if (!token) return fail(LlmError::no_session());

    // Built once and sent unchanged on every try; the proof below is computed over these same
    // bytes.
    const std::string body = request_body(apply_input_budget(messages), mode, question_id);
    const std::string url = ask_address(base_);
    // Held through sends, pauses and token renewal until the function returns, so calls sharing a
    // gate queue behind one another.
    std::lock_guard gate(*gate_);
    limit = {};
    bool renewed = false;
    // n counts only the retries that pause. Time-outs, 429 and 503 draw on the same allowance, and
    // a token renewal does not use it up.
    for (unsigned n = 0;;) {
        Exchange x(sink);
        std::optional<std::string> proof;
        if (binding_) {
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
            // Made anew on each pass, after any pause or renewal, rather than carried over from an
            // earlier send.
            proof = binding_->proof_now("POST", kAskPath, bytes);
        }
        // A fresh exchange per send: no connection is reused between tries.
        net::Request request;
        request.method = net::Method::Post;
        request.url = url;
        request.headers = ask_headers(*token, proof);
        request.body = body;
        request.limits.connect = timing_.connect;
        // Idle limits, not totals: a reply that keeps streaming is never cut off.
        request.limits.idle = timing_.idle;
        // Captures x by reference, which holds because the exchange finishes before x goes out of
        // scope.
        request.sink = [&x](const net::Head& head, std::string_view piece) { return x.take(head, piece); };
        const net::Response sent = net::exchange(request);

        if (sent.outcome == net::Outcome::TimedOut) {
            if (n < max_retries_) {
                // The first pause stays under 400 ms and the second under 800 ms.
                const auto pause = jittered_backoff(std::chrono::milliseconds(400), n, wall_now());
                log_retry(0, n, pause);
                if (!wait(pause)) return fail(LlmError::cancelled());
                ++n;
                continue;
            }
            return fail(LlmError::timed_out());
        }
        if (sent.outcome == net::Outcome::Offline) return fail(LlmError::offline());
        if (sent.outcome == net::Outcome::Failed) return fail(LlmError::transport(sent.detail));

        const long status_code = sent.head.status;
        if (success(status_code)) {
            // An earlier busy try may have set a limit, which must not be reported if this reply
            // then fails to read.
            limit = {};
            // A transfer the stream itself ended is complete; any other
            // fault while reading loses the reply, text so far included.
            if (!sent.complete && sent.stopped != net::Stopped::BySink) return fail(LlmError::bad_response());
            // Must come before the two reads below: a last line without its newline can still add
            // text or report truncation.
            x.stream.finish();
            if (x.stream.truncated()) truncated_.store(true);
            return x.stream.reply();
        }

        const auto status = static_cast<std::uint16_t>(status_code);
        std::optional<std::uint64_t> retry_after;
        if (auto value = sent.head.header("retry-after")) retry_after = auth::retry_after_seconds(*value);
        std::optional<std::uint64_t> header_wait;
        // A wait beyond 32 bits is kept from the limit reading but still reaches busy_wait, which
        // caps it at 120 seconds.
        if (retry_after && *retry_after <= 0xFFFFFFFFULL) header_wait = retry_after;
        limit = net::upstream_rate_limit(status, x.error_body, header_wait);

        // The flag allows one renewal per call; a second 401 falls through to the plain HTTP
        // failure.
        if (status == 401 && renew_ && !renewed) {
            renewed = true;
            diag::info("ask", "upstream_renewal");
            const RenewOutcome outcome = renew_(*token);
            if (const auto* fresh = std::get_if<FreshToken>(&outcome)) {
                {
                    // The member serves later calls and the local copy the next pass. Only the
                    // assignment is locked, so readers of the token are not held up by the send.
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
            // For a 503 at n = 1 the back-off stays under 4,000 ms, so a header asking for 5
            // seconds wins with 5,000.
            const auto pause = busy_wait(base, n, retry_after, wall_now());
            log_retry(status, n, pause);
            if (!wait(pause)) return fail(LlmError::cancelled());
            ++n;
            continue;
        }
        // Takes every other status, and also 429 and 503 once the retries are used up.
        return fail(LlmError::http(status, error_body_text(x.error_body, limit)));
    }
}

}  // namespace quorvane::llm
