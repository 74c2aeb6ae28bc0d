/*
 * Maps ranges counted in grapheme clusters to UTF-16 code units. grapheme_table takes ICU's
 * character boundaries, drops those that joins_conjunct finds inside an Indic conjunct, and
 * records the offset of the rest. utf16_ranges builds that table once per call and then looks up
 * both ends of each range in it.
 */
#include "browse/utf16_ranges.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <memory>
#include <string>

namespace quorvane::browse {

namespace {

using error::BridgeError;

// The six scripts whose viramas join conjuncts across a cluster boundary.
bool conjunct_script(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
        case USCRIPT_DEVANAGARI:
        case USCRIPT_BENGALI:
        case USCRIPT_GUJARATI:
        case USCRIPT_ORIYA:
        case USCRIPT_TELUGU:
        case USCRIPT_MALAYALAM:
            return true;
        default:
            return false;
    }
}

int syllabic_category(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY);
}

bool is_consonant(UChar32 c) {
    return syllabic_category(c) == U_INSC_CONSONANT && conjunct_script(c);
}
bool is_linker(UChar32 c) {
    return syllabic_category(c) == U_INSC_VIRAMA && conjunct_script(c);
}
// Viramas of the six scripts are left out so that joins_conjunct can tell a link from a mere mark.
// The Tamil virama is no linker here, so it passes as a mark and never sets `linked`.
bool is_extend(UChar32 c) {
    const int gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return (gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ) && !is_linker(c);
}

// Whether a consonant at `at` continues a conjunct: consonant, then extending
// marks and at least one virama, then this consonant.
bool joins_conjunct(const icu::UnicodeString& text, int32_t at) {
    if (!is_consonant(text.char32At(at))) return false;
    const char16_t* units = text.getBuffer();
    bool linked = false;
    int32_t i = at;
    // Walks back by whole code points until a consonant settles the answer. For U+0915 U+094D
    // U+200D U+0937 with `at` 3, the joiner is passed over, the virama sets `linked`, and U+0915
    // returns true. Reaching the start without a consonant means no conjunct.
    while (i > 0) {
        UChar32 c;
        U16_PREV(units, 0, i, c);
        if (is_linker(c))
            linked = true;
        else if (is_consonant(c))
            return linked;
        else if (!is_extend(c))
            return false;
    }
    return false;
}

}  // namespace

std::vector<std::uint32_t> grapheme_table(std::string_view text) {
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<std::uint32_t> table{0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        // Without ICU's data every code point stands alone.
        for (int32_t i = 0; i < units.length(); i = units.moveIndex32(i, 1))
            table.push_back(static_cast<std::uint32_t>(units.moveIndex32(i, 1)));
        return table;
    }
    clusters->setText(units);
    for (int32_t at = clusters->next(); at != icu::BreakIterator::DONE; at = clusters->next()) {
        // Skipping the boundary adds no entry, so the clusters on both sides count as one. The end
        // of the text has no character to test and is always recorded.
        if (at < units.length() && joins_conjunct(units, at)) continue;
        table.push_back(static_cast<std::uint32_t>(at));
    }
    return table;
}

quorvane_support::Result<std::vector<Utf16RangeDto>, BridgeError> utf16_ranges(
    std::string_view text, const std::vector<quorvane_ask::browse::Range>& ranges) {
    std::vector<Utf16RangeDto> out;
    // With nothing to convert, the text is not segmented at all.
    if (ranges.empty()) return out;
    const std::vector<std::uint32_t> table = grapheme_table(text);
    const auto at = [&](std::size_t index) -> quorvane_support::Result<std::uint32_t, BridgeError> {
        // The table has one entry more than there are clusters, so an index equal to the cluster
        // count is valid and gives the text's full length.
        if (index >= table.size())
            return quorvane_support::fail(
                BridgeError::ask("a match past the snippet's end: " + std::to_string(index)));
        return table[index];
    };
    out.reserve(ranges.size());
    for (const auto& range : ranges) {
        const std::uint32_t start = QV_TRY(at(range.start));
        const std::uint32_t end = QV_TRY(at(range.end));
        out.push_back({start, end});
    }
    return out;
}

}  // namespace quorvane::browse
