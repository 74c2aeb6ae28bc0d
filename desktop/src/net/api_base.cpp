/*
 * Chooses the base address for requests and judges candidate addresses by splitting them by hand.
 * api_base fetches the environment value, choose_api_base decides on it, and allowed_base does the
 * parsing. Nothing is cached, so a refused value prints its notice again on the next call.
 */
#include "net/api_base.hpp"

#include <cstdio>
#include <cstdlib>

#include "error/debug_text.hpp"
#include "net/ascii.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::net {
namespace {

// Empty text does not count as digits, so a host followed by a bare colon is refused.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool allowed_base(std::string_view value) {
    constexpr std::string_view scheme = "https://";
    if (!value.starts_with(scheme)) return false;
    std::string_view rest = value.substr(scheme.size());
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // Without a slash, substr(0, npos) above takes the whole rest as the authority, but
    // substr(npos) would throw, hence the separate case.
    std::string_view after = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.empty()) return false;
    if (authority.find_first_of("#?@") != std::string_view::npos) return false;
    if (after.find_first_of("#?") != std::string_view::npos) return false;

    std::string_view host;
    // A bracketed IPv6 host contains colons itself, so the port is looked for after the bracket.
    if (authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty() && !(tail.front() == ':' && all_digits(tail.substr(1)))) return false;
    } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!all_digits(authority.substr(colon + 1))) return false;
    } else {
        host = authority;
    }

    const std::string lowered = ascii_lower(host);
    std::string_view h = lowered;
    if (h == kServiceDomain) return true;
    // The dot keeps the match on a label boundary. With the domain quorvane.app (12 characters),
    // api.quorvane.app has its dot at index 16 - 12 - 1 = 3 and passes, while myquorvane.app has a
    // 'y' before the suffix and fails. The size test keeps that index from wrapping.
    return h.size() > kServiceDomain.size() && h.ends_with(kServiceDomain) &&
           h[h.size() - kServiceDomain.size() - 1] == '.';
}

BaseChoice choose_api_base(std::optional<std::string_view> value) {
    BaseChoice choice{std::string(kDefaultApiBase), std::nullopt};
    if (!value) return choice;
    if (allowed_base(*value)) {
        choice.base = std::string(*value);
        return choice;
    }
    if (!value->empty() && *value != choice.base) {
        choice.notice = "quorvane: ignoring QUORVANE_API_BASE=" + error::debug_quoted(*value) +
                        " \u2014 not an allowed server for this build";
    }
    return choice;
}

std::string api_base() {
    const char* raw = std::getenv("QUORVANE_API_BASE");
    std::optional<std::string_view> value;
    if (raw && quorvane_support::utf8::is_valid(raw)) value = std::string_view(raw);
    BaseChoice choice = choose_api_base(value);
    if (choice.notice) std::fprintf(stderr, "%s\n", choice.notice->c_str());
    return choice.base;
}

}  // namespace quorvane::net
