// Token ranges for the page: the parser counts UTF-8 bytes of the line, the
// page slices the text it sent in UTF-16 code units.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::parse {

struct Utf16Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // exclusive
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Converts every range, all or nothing: the first offset (a start before its
// end) that is not a character boundary of `raw` fails with
// RangeNotOnCharBoundary carrying that offset.
quorvane_support::Result<std::vector<Utf16Range>, error::BridgeError> to_utf16(
    std::string_view raw, const std::vector<ByteRange>& ranges);

}  // namespace quorvane::parse
