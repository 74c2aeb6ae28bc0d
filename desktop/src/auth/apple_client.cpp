/*
 * Builds the Apple authorization address and takes the one-time code out of what comes back.
 * authorize_url and redirect_uri make the outgoing half. loopback_code reads a parsed callback and
 * insists on a matching state, while handoff_code reads free text, which may be a bare code with
 * no state at all. Nothing here keeps state between calls, so the caller holds the expected state
 * and passes it in.
 */
#include "auth/apple_client.hpp"

#include "quorvane_support/constant_time.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::auth::apple {

using error::BridgeError;
using quorvane_support::fail;

namespace {

// The code points Unicode gives the White_Space property. Zero-width characters such as U+200B are
// not among them.
bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Each scalar of the text, ill-formed bytes as U+FFFD.
template <class F>
void each_scalar(std::string_view text, F&& f) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = quorvane_support::utf8::decode(text, at);
        f(decoded.scalar, at, decoded.length);
        // A decoded length of 0 still moves on one byte, otherwise the loop would not end.
        at += decoded.length == 0 ? 1 : decoded.length;
    }
}

std::string_view trim(std::string_view text) {
    // first == text.size() means no visible character was found yet. For "  ab " first becomes 2
    // and last 4, giving "ab".
    std::size_t first = text.size(), last = 0;
    each_scalar(text, [&](char32_t c, std::size_t at, std::size_t length) {
        if (unicode_space(c)) return;
        if (first == text.size()) first = at;
        last = at + length;
    });
    return first == text.size() ? std::string_view() : text.substr(first, last - first);
}

bool has_space(std::string_view text) {
    bool found = false;
    each_scalar(text,
                [&](char32_t c, std::size_t, std::size_t) { found = found || unicode_space(c); });
    return found;
}

}  // namespace

std::string redirect_uri(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/auth/apple/web-callback";
}

std::string authorize_url(std::string_view endpoint, std::string_view services_id,
                          std::string_view redirect, std::string_view state,
                          std::string_view nonce) {
    // The "?" is added here, so endpoint must come without a query. Apple requires form_post once
    // a scope is asked for.
    return std::string(endpoint) + "?" +
           urlencode({{"response_type", "code id_token"},
                      {"response_mode", "form_post"},
                      {"client_id", std::string(services_id)},
                      {"redirect_uri", std::string(redirect)},
                      {"scope", "name email"},
                      {"state", std::string(state)},
                      {"nonce", std::string(nonce)}});
}

// Also serves as the test by which a waiting listener picks out its own callback. A missing state
// reads as empty, and an empty expected state is refused, so two absent values cannot match.
AuthResult<std::string> loopback_code(const QueryPairs& pairs, std::string_view expected_state) {
    const std::string state = param(pairs, "state").value_or("");
    const auto code = param(pairs, "code");
    if (code && !code->empty() && !expected_state.empty() &&
        quorvane_support::equal_in_constant_time(state, expected_state))
        return *code;
    return fail(BridgeError::auth(
        "that sign-in did not answer this app's request — try Sign in with Apple again"));
}

std::optional<std::string> handoff_code(std::string_view text, std::string_view expected_state) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    std::string_view tail;
    constexpr std::string_view kLoopback = "http://127.0.0.1:";
    constexpr std::string_view kApp = "quorvane://auth";
    if (trimmed.starts_with(kLoopback)) {
        std::string_view rest = trimmed.substr(kLoopback.size());
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // With 49152/?code=abc after the prefix, digits is 5 and the tail becomes "?code=abc". A
        // port without a following slash is refused.
        if (digits == 0 || digits >= rest.size() || rest[digits] != '/') return std::nullopt;
        tail = rest.substr(digits + 1);
    } else if (trimmed.starts_with(kApp)) {
        tail = trimmed.substr(kApp.size());
    } else {
        // Text with another scheme or inner white space is not taken for a bare code.
        if (trimmed.find("://") != std::string_view::npos || has_space(trimmed))
            return std::nullopt;
        return std::string(trimmed);
    }
    if (!tail.empty() && !tail.starts_with('?')) return std::nullopt;
    const QueryPairs pairs = tail.empty() ? QueryPairs{} : query_params(tail.substr(1));
    if (auto state = param(pairs, "state");
        state && !quorvane_support::equal_in_constant_time(*state, expected_state))
        return std::nullopt;
    auto code = param(pairs, "code");
    if (!code || code->empty()) return std::nullopt;
    return code;
}

}  // namespace quorvane::auth::apple
