/*
 * Turns a 429 reply into a wait in seconds, or into a verdict that no usable wait was given. The
 * status and the body's code decide whether the reply counts at all; after that the body's wait is
 * tried first, and the header's fills in when the body yields no integer. The range check comes
 * last and covers both sources.
 */
#include "net/rate_limit.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace quorvane::net {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// from_chars takes a minus sign but no plus, so a leading plus is dropped by hand, and "+-5" is
// refused rather than read as -5.
std::optional<std::int64_t> integer_text(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// No value here means the header may still answer, as with 2.5; an integer out of range, such as 0
// or -3, is returned and so keeps the header out.
std::optional<std::int64_t> body_wait(const nlohmann::json& retry) {
    // is_number_integer also holds for unsigned values, which need the overflow check below.
    if (retry.is_number_integer() && !retry.is_number_unsigned()) return retry.get<std::int64_t>();
    if (retry.is_number_unsigned()) {
        auto n = retry.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(n);
        return std::nullopt;
    }
    if (retry.is_string()) return integer_text(retry.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace

UpstreamRateLimit upstream_rate_limit(std::uint16_t status, std::string_view body,
                                      std::optional<std::uint64_t> header_wait) {
    using K = UpstreamRateLimit::Kind;
    if (status != 429) return {};
    // Reading the tree and freeing it do not recurse, and only the top level
    // is looked at: no copy, dump or comparison may walk below it, since the
    // nesting of a reply is unbounded here.
    auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    auto code = doc.find("code");
    if (code == doc.end() || !code->is_string() || *code != "upstream_rate_limited") return {};

    std::optional<std::int64_t> candidate;
    if (auto retry = doc.find("retry_after"); retry != doc.end()) candidate = body_wait(*retry);
    if (!candidate && header_wait) {
        if (*header_wait <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            candidate = static_cast<std::int64_t>(*header_wait);
    }
    if (candidate && *candidate >= 1 && *candidate <= 4294967295LL)
        return {K::Wait, static_cast<std::uint32_t>(*candidate)};
    return {K::NoUsableWait, 0};
}

}  // namespace quorvane::net
