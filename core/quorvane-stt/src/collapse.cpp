/*
 * Folds runs of a repeated phrase into one copy, working on code points so that a multi-byte
 * character counts as one.
 */
#include "quorvane_stt/collapse.hpp"

#include "quorvane_support/utf8.hpp"

namespace quorvane_stt {

namespace {

constexpr std::size_t longest_unit = 32;
constexpr std::size_t runaway_copies = 12;

// How many times the u characters at p occur back to back from p.
std::size_t copies_at(std::u32string_view s, std::size_t p, std::size_t u) {
    const std::u32string_view unit = s.substr(p, u);
    std::size_t count = 1;
    for (std::size_t at = p + u; at + u <= s.size() && s.compare(at, u, unit) == 0; at += u)
        ++count;
    return count;
}

}  // namespace

Collapsed collapse(std::string_view text) {
    const std::u32string s = quorvane_support::utf8::to_utf32(text);
    std::u32string out;
    out.reserve(s.size());
    Collapsed result;
    std::size_t p = 0;
    while (p < s.size()) {
        bool folded = false;
        // Shorter units are tried first, so twelve "a" fold as "a" and not as six "aa". Twelve
        // "ha" fold at u = 2: "ha" is kept and removed grows by 22. Eleven copies stay untouched.
        for (std::size_t u = 1; u <= longest_unit && p + 2 * u <= s.size(); ++u) {
            const std::size_t c = copies_at(s, p, u);
            if (c < runaway_copies) continue;
            out.append(s, p, u);
            p += u * c;
            result.removed += u * (c - 1);
            // Zero means nothing has been folded yet, so later runs leave it alone.
            if (result.first_unit == 0) result.first_unit = u;
            folded = true;
            break;
        }
        if (!folded) out.push_back(s[p++]);
    }
    result.text = quorvane_support::utf8::from_utf32(out);
    return result;
}

}  // namespace quorvane_stt
