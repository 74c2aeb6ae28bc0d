/*
 * Estimates tokens by sorting each decoded character into one of two classes and weighing the two
 * counts.
 */
#include "composer/budget.hpp"

#include <unicode/utf8.h>

#include <cmath>

namespace quorvane_ask::composer::budget {

bool is_cjk(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

std::uint64_t estimated_tokens(std::string_view text) {
    std::uint64_t other = 0;
    std::uint64_t cjk = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT sets c negative for ill-formed bytes, so the sign is tested before the cast.
        if (c >= 0 && is_cjk(static_cast<char32_t>(c))) {
            ++cjk;
        } else {
            ++other;
        }
    }
    // Rounding up happens once, on the sum: one Latin and one CJK character give 0.25 + 0.67, so 1
    // token and not 2.
    return static_cast<std::uint64_t>(
        std::ceil(static_cast<double>(other) / 4.0 + static_cast<double>(cjk) / 1.5));
}

}  // namespace quorvane_ask::composer::budget
