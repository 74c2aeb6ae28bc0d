#include "auth/send_within.hpp"

#include <curl/curl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "quorvane_support/utf8.hpp"

namespace quorvane::auth {

namespace {

constexpr std::string_view kUnreachable = "could not reach the server";

struct Received {
    std::string body;
    std::optional<std::string> retry_after;
};

size_t collect_body(char* data, size_t size, size_t n, void* out) {
    auto& received = *static_cast<Received*>(out);
    const size_t bytes = size * n;
    const size_t room = kBodyCap - std::min(kBodyCap, received.body.size());
    received.body.append(data, std::min(bytes, room));
    // Past the cap the rest is not read at all.
    return bytes <= room ? bytes : 0;
}

size_t collect_header(char* data, size_t size, size_t n, void* out) {
    auto& received = *static_cast<Received*>(out);
    const std::string_view line(data, size * n);
    constexpr std::string_view name = "retry-after:";
    if (line.size() >= name.size()) {
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
        if (same) {
            std::string_view value = line.substr(name.size());
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
            received.retry_after = std::string(value);
        }
    }
    return size * n;
}

struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

enum class TryEnd { Answered, TimedOut, Failed };

struct TryResult {
    TryEnd end = TryEnd::Failed;
    bool cut_short = false;  // the body broke off
    std::uint16_t status = 0;
    Received received;
};

TryResult one_try(const std::string& url, Method method, const std::vector<std::string>& headers,
                  const std::string& body, const Within& within) {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    TryResult out;
    if (!ready) return out;
    CurlHandle h;
    if (!h.curl) return out;
    for (const auto& line : headers) h.headers = curl_slist_append(h.headers, line.c_str());
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(within.connect.count()));
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(within.per_try.count()));
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &out.received);
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &out.received);
    switch (method) {
        case Method::Get: break;
        case Method::Post:
            curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            break;
        case Method::Delete: curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    }
    const CURLcode code = curl_easy_perform(h.curl);
    long status = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0 && status <= 0xFFFF) {
        // An answer whose body broke off keeps what arrived before.
        out.end = TryEnd::Answered;
        out.cut_short = code != CURLE_OK;
        out.status = static_cast<std::uint16_t>(status);
        return out;
    }
    out.end = code == CURLE_OPERATION_TIMEDOUT ? TryEnd::TimedOut : TryEnd::Failed;
    return out;
}

Millis saturating_seconds(std::uint64_t seconds) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<Millis::rep>::max() / 1000);
    return Millis(static_cast<Millis::rep>(std::min(seconds, most)) * 1000);
}

}  // namespace

ApiClock ApiClock::system() {
    return {[] { return std::chrono::system_clock::now(); }, [] { return std::chrono::steady_clock::now(); },
            [](Millis d) { std::this_thread::sleep_for(d); }};
}

std::vector<std::string> request_headers(std::string_view platform, Method method,
                                         const std::optional<std::string>& bearer) {
    std::vector<std::string> out;
    out.push_back("user-agent: QuorvaneDesktop/" QUORVANE_VERSION " (" + std::string(platform) + ")");
    out.push_back("x-quorvane-client: desktop");
    out.push_back("x-quorvane-platform: " + std::string(platform));
    out.push_back("accept: application/json");
    if (bearer) out.push_back("authorization: Bearer " + *bearer);
    if (method == Method::Post) out.push_back("content-type: application/json");
    return out;
}

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c >= 0x7F) return std::nullopt;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

std::optional<Millis> backoff(const Within& within, unsigned attempt, std::optional<std::uint64_t> retry_after,
                              bool overloaded, Millis elapsed, std::chrono::system_clock::time_point wall_now) {
    if (attempt > 2) return std::nullopt;
    double jitter = 0;
    const auto since = wall_now.time_since_epoch();
    if (since.count() >= 0) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
        jitter = std::min(static_cast<double>(nanos % 1'000'000) / 1'000'000.0, 0.999);
    }
    const double base = overloaded ? 2'000.0 : 400.0;
    Millis delay(static_cast<Millis::rep>(std::floor(jitter * base * std::ldexp(1.0, static_cast<int>(attempt)))));
    if (retry_after) delay = std::max(delay, saturating_seconds(*retry_after));
    if (within.total) {
        // Compared as remaining room, so a huge delay cannot overflow the sum.
        const Millis room = *within.total - std::min(*within.total, elapsed);
        if (within.per_try > room || delay > room - within.per_try) return std::nullopt;
    } else if (delay > within.per_try) {
        // Without an overall bound a long wait would hold the thread for it.
        return std::nullopt;
    }
    return delay;
}

std::string body_text(std::string_view raw, bool cut_short) {
    if (raw.size() >= kBodyCap) {
        raw = raw.substr(0, kBodyCap);
        cut_short = true;
    }
    std::size_t at = 0;
    while (at < raw.size()) {
        const auto d = quorvane_support::utf8::decode(raw, at);
        if (!d.valid) {
            // A sequence the cap cut short is dropped; any other fault voids the body.
            if (cut_short && at + d.length == raw.size() && raw.size() - at < 4) return std::string(raw.substr(0, at));
            return {};
        }
        at += d.length;
    }
    return std::string(raw);
}

AuthResult<Reply> send_within(const Endpoint& to, Method method, std::string_view path,
                              const std::optional<std::string>& bearer, const std::optional<std::string>& body,
                              const Within& within, const ApiClock& clock) {
    std::string_view base = to.base;
    while (base.ends_with('/')) base.remove_suffix(1);
    if (base.empty()) return quorvane_support::fail(error::BridgeError::offline(std::string(kUnreachable)));
    const std::string url = std::string(base) + std::string(path);
    const std::vector<std::string> headers = request_headers(to.platform, method, bearer);
    const std::string sent = method == Method::Post ? body.value_or("{}") : std::string();
    const auto start = clock.steady();
    for (unsigned attempt = 0;; ++attempt) {
        TryResult got = one_try(url, method, headers, sent, within);
        const auto elapsed = std::chrono::duration_cast<Millis>(clock.steady() - start);
        if (got.end == TryEnd::Answered) {
            if (got.status == 503 || got.status == 429) {
                std::optional<std::uint64_t> after;
                if (got.received.retry_after) after = retry_after_seconds(*got.received.retry_after);
                if (auto wait = backoff(within, attempt, after, got.status == 503, elapsed, clock.wall())) {
                    clock.sleep(*wait);
                    continue;
                }
            }
            return Reply{got.status, body_text(got.received.body, got.cut_short)};
        }
        if (got.end == TryEnd::TimedOut) {
            if (auto wait = backoff(within, attempt, std::nullopt, false, elapsed, clock.wall())) {
                clock.sleep(*wait);
                continue;
            }
        }
        return quorvane_support::fail(error::BridgeError::offline(std::string(kUnreachable)));
    }
}

}  // namespace quorvane::auth
