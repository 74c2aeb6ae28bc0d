// One HTTP exchange with the account service inside a time budget: the
// client headers, a fresh connection per try, and retries of overload
// answers and time-outs with jittered exponential back-off that honours
// "retry-after". The clock and the sleeps are injected so the back-off can
// be tested without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/secret_store.hpp"

namespace quorvane::auth {

using Millis = std::chrono::milliseconds;

struct Within {
    std::optional<Millis> total;  // none: unbounded
    Millis connect;
    Millis per_try;
};

inline constexpr Within kStandardWithin{std::nullopt, Millis(10'000), Millis(30'000)};
inline constexpr Within kRenewalWithin{Millis(25'000), Millis(5'000), Millis(8'000)};
inline constexpr Within kShortWithin{Millis(5'000), Millis(3'000), Millis(4'000)};
inline constexpr Within kLongWithin{Millis(45'000), Millis(10'000), Millis(45'000)};

// Bodies are cut to this many bytes before they are decoded.
inline constexpr std::size_t kBodyCap = 262'144;

enum class Method { Get, Post, Delete };

struct Reply {
    std::uint16_t status = 0;
    std::string body;
};

struct ApiClock {
    std::function<std::chrono::system_clock::time_point()> wall;
    std::function<std::chrono::steady_clock::time_point()> steady;
    std::function<void(Millis)> sleep;

    static ApiClock system();
};

// Where requests go and as which client.
struct Endpoint {
    std::string base;      // trailing slashes are ignored; empty: nothing is reached
    std::string platform;  // the platform word of the client headers
};

// The client headers of one request, in the order they are sent.
std::vector<std::string> request_headers(std::string_view platform, Method method,
                                         const std::optional<std::string>& bearer);

// The whole seconds of a "retry-after" value; none for anything but
// optionally "+" and decimal digits that fit in 64 bits (a date included).
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// The wait before try `attempt + 1`, or none when no further try fits.
// `elapsed` is the time since the call began.
std::optional<Millis> backoff(const Within& within, unsigned attempt, std::optional<std::uint64_t> retry_after,
                              bool overloaded, Millis elapsed, std::chrono::system_clock::time_point wall_now);

// The body as text: at most kBodyCap bytes; empty when it is not UTF-8. A
// sequence cut short at the end, by the cap or because the transfer broke
// off (`cut_short`), is dropped and does not count against it.
std::string body_text(std::string_view raw, bool cut_short = false);

// Fails with "could not reach the server" when no answer came: of kind
// offline when the host was not reached or every try timed out, of kind
// network when the transfer failed otherwise (a certificate, a protocol).
AuthResult<Reply> send_within(const Endpoint& to, Method method, std::string_view path,
                              const std::optional<std::string>& bearer, const std::optional<std::string>& body,
                              const Within& within, const ApiClock& clock);

}  // namespace quorvane::auth
