/*
 * Sends a request to the account service and repeats it when the answer is 503 or 429 or the try
 * timed out, as long as the budget has room. The address, headers and body are built once; then
 * each round makes one exchange, and backoff decides from the attempt number, the time spent and
 * any "retry-after" whether to wait and go on. An HTTP status the loop ends on, errors included,
 * comes back as a Reply, so callers must check it; a Result failure means that no answer came.
 */
#include "auth/send_within.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "net/exchange.hpp"
#include "net/user_agent.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::auth {

namespace {

constexpr std::string_view kUnreachable = "could not reach the server";

net::Method net_method(Method method) {
    switch (method) {
        case Method::Get: return net::Method::Get;
        case Method::Post: return net::Method::Post;
        case Method::Delete: return net::Method::Delete;
    }
    return net::Method::Get;
}

// Limits a single try only. The overall budget is kept between tries, by backoff.
net::Response one_try(const std::string& url, Method method, const std::vector<std::string>& headers,
                      const std::string& body, const Within& within) {
    net::Request request;
    request.method = net_method(method);
    request.url = url;
    request.headers = headers;
    request.body = body;
    request.limits.connect = within.connect;
    request.limits.total = within.per_try;
    // An answer whose body broke off, or ran past the cap, keeps what arrived.
    request.body_cap = kBodyCap;
    return net::exchange(request);
}

Millis saturating_seconds(std::uint64_t seconds) {
    // The largest count of seconds that can be multiplied by 1000 without overflow; greater values
    // are cut to it.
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
    out.push_back(net::user_agent_header(platform));
    out.push_back("x-quorvane-client: desktop");
    out.push_back("x-quorvane-platform: " + std::string(platform));
    out.push_back("accept: application/json");
    if (bearer) out.push_back("authorization: Bearer " + *bearer);
    if (method == Method::Post) out.push_back("content-type: application/json");
    return out;
}

// Blanks around the value and one leading "+" are dropped, so " +5 " gives 5. A lone "+", a minus
// sign or a date gives none.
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
        // Checked before multiplying. The largest value ends in 5: with that last digit the number
        // still fits, with a 6 the quotient is one lower and the value is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

std::optional<Millis> backoff(const Within& within, unsigned attempt, std::optional<std::uint64_t> retry_after,
                              bool overloaded, Millis elapsed, std::chrono::system_clock::time_point wall_now) {
    // Attempts count from 0, so waits may follow attempts 0, 1 and 2, which makes four tries at
    // most.
    if (attempt > 2) return std::nullopt;
    double jitter = 0;
    const auto since = wall_now.time_since_epoch();
    if (since.count() >= 0) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
        // The jitter is the part of the wall clock below a millisecond, as a fraction from 0 to
        // 0.999. A clock before 1970 leaves it at 0, and so the computed delay too.
        jitter = std::min(static_cast<double>(nanos % 1'000'000) / 1'000'000.0, 0.999);
    }
    const double base = overloaded ? 2'000.0 : 400.0;
    // With a jitter of 0.5 at attempt 1, an overloaded service gives 0.5 * 2000 * 2 = 2000 ms,
    // other cases 400 ms.
    Millis delay(static_cast<Millis::rep>(std::floor(jitter * base * std::ldexp(1.0, static_cast<int>(attempt)))));
    // The service's wish can lengthen the wait but not shorten it.
    if (retry_after) delay = std::max(delay, saturating_seconds(*retry_after));
    if (within.total) {
        // Compared as remaining room, so a huge delay cannot overflow the sum.
        const Millis room = *within.total - std::min(*within.total, elapsed);
        // A full try must still fit after the wait. With kShortWithin and 300 ms spent, the room
        // is 4700 ms, which leaves at most 700 ms of waiting before a 4000 ms try. The first test
        // keeps the subtraction from going negative.
        if (within.per_try > room || delay > room - within.per_try) return std::nullopt;
    } else if (delay > within.per_try) {
        // Without an overall bound a long wait would hold the thread for it.
        return std::nullopt;
    }
    return delay;
}

std::string body_text(std::string_view raw, bool cut_short) {
    // A body of exactly the cap counts as cut too, since the exchange was capped at the same size
    // and its last character may be incomplete.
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
    // Only a Post carries a body; without one it sends an empty JSON object, in keeping with its
    // content type.
    const std::string sent = method == Method::Post ? body.value_or("{}") : std::string();
    const auto start = clock.steady();
    for (unsigned attempt = 0;; ++attempt) {
        const net::Response got = one_try(url, method, headers, sent, within);
        // Measured from before the first try on the steady clock, so earlier waits count and a
        // changed wall clock does not.
        const auto elapsed = std::chrono::duration_cast<Millis>(clock.steady() - start);
        if (got.outcome == net::Outcome::Replied) {
            const auto status = static_cast<std::uint16_t>(got.head.status);
            if (status == 503 || status == 429) {
                std::optional<std::uint64_t> after;
                if (auto value = got.head.header("retry-after")) after = retry_after_seconds(*value);
                // Without a wait the code falls through, and the caller gets the 503 or 429 itself
                // as the Reply.
                if (auto wait = backoff(within, attempt, after, status == 503, elapsed, clock.wall())) {
                    clock.sleep(*wait);
                    continue;
                }
            }
            return Reply{status, body_text(got.body, !got.complete)};
        }
        if (got.outcome == net::Outcome::TimedOut) {
            // A time-out brings no "retry-after" and uses the shorter base delay, as a 429 does.
            if (auto wait = backoff(within, attempt, std::nullopt, false, elapsed, clock.wall())) {
                clock.sleep(*wait);
                continue;
            }
        }
        // A time-out past the budget is as unreached as a host that is not
        // there; a transfer that failed otherwise (a certificate, a broken
        // protocol) is not "offline".
        if (got.outcome == net::Outcome::Failed)
            return quorvane_support::fail(error::BridgeError::network(std::string(kUnreachable)));
        return quorvane_support::fail(error::BridgeError::offline(std::string(kUnreachable)));
    }
}

}  // namespace quorvane::auth
