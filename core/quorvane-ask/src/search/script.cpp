/*
 * Decodes the text one scalar at a time and tallies letters per script through a range table, then
 * picks the largest tally. Kana ends the scan at once, without a tally. Letters outside the table
 * count as Other, while digits, spaces and punctuation count for nothing.
 */
#include "search/script.hpp"

#include <algorithm>
#include <array>

#include "localization/text.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::search::script {

namespace {

// Both ends are inclusive.
struct Range {
    char32_t first;
    char32_t last;
    Script::Value script;
};

// Tried in this order; the ranges do not overlap.
constexpr std::array<Range, 17> kRanges = {{
    {U'A', U'Z', Script::Latin},
    {U'a', U'z', Script::Latin},
    {0x00C0, 0x00D6, Script::Latin},
    {0x00D8, 0x00F6, Script::Latin},
    {0x00F8, 0x024F, Script::Latin},
    {0x1E00, 0x1EFF, Script::Latin},
    {0x0370, 0x03FF, Script::Greek},
    {0x4E00, 0x9FFF, Script::Han},
    {0x3400, 0x4DBF, Script::Han},
    {0xAC00, 0xD7AF, Script::Hangul},
    {0x1100, 0x11FF, Script::Hangul},
    {0x0400, 0x04FF, Script::Cyrillic},
    {0x0600, 0x06FF, Script::Arabic},
    {0x0750, 0x077F, Script::Arabic},
    {0x0900, 0x097F, Script::Devanagari},
    {0x1000, 0x109F, Script::Myanmar},
    {0x0E00, 0x0E7F, Script::Thai},
}};

bool is_kana(char32_t c) {
    return c >= 0x3040 && c <= 0x30FF;
}

}  // namespace

Script Script::dominant(std::string_view text) {
    // Indexed by Script::Value, so Other must stay the last enumerator for each script to have a
    // slot.
    std::array<std::size_t, Other + 1> counts{};
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        at += d.length;
        const char32_t c = d.scalar;
        // Japanese mixes kana with Han, so five Han and one kana must give Kana, not Han.
        if (is_kana(c)) return Kana;
        const auto range = std::find_if(kRanges.begin(), kRanges.end(), [c](const Range& r) {
            return c >= r.first && c <= r.last;
        });
        // ASCII that missed the table is no letter, so the bound spares it the alphabetic lookup.
        if (range != kRanges.end()) {
            ++counts[range->script];
        } else if (c >= 0x00AA && localization::text::is_alphabetic(c)) {
            ++counts[Other];
        }
    }
    Value best = Other;
    std::size_t most = 0;
    for (std::uint8_t s = Latin; s <= Other; ++s) {
        // Strictly greater keeps the earlier script: three Latin and three Han give Latin, and all
        // zeros leave Other.
        if (counts[s] > most) {
            most = counts[s];
            best = Value(s);
        }
    }
    return best;
}

}  // namespace quorvane_ask::search::script
