// Grapheme-cluster ranges of a snippet as the UTF-16 code-unit ranges the
// page marks directly.
#pragma once

#include <cstdint>
#include <quorvane_ask/browse.hpp>
#include <string_view>
#include <vector>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::browse {

struct Utf16RangeDto {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const Utf16RangeDto&, const Utf16RangeDto&) = default;
};

// Entry k is the UTF-16 length of the first k extended grapheme clusters of
// `text`: one entry more than the text has clusters. ICU 72 predates the
// rule that keeps an Indic conjunct (consonant, virama, consonant) in one
// cluster; it is applied here on top of ICU's boundaries.
std::vector<std::uint32_t> grapheme_table(std::string_view text);

// Each range through the table, in the given order, unsorted and unclamped;
// an index outside the table fails the whole list with Ask "a match past the
// snippet's end: <index>" (the start looked up before the end).
quorvane_support::Result<std::vector<Utf16RangeDto>, error::BridgeError> utf16_ranges(
    std::string_view text, const std::vector<quorvane_ask::browse::Range>& ranges);

}  // namespace quorvane::browse
