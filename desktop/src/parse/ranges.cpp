/*
 * Turns byte offsets into UTF-16 offsets, checking each one before it is counted.
 */
#include "parse/ranges.hpp"

#include "quorvane_support/utf8.hpp"

namespace quorvane::parse {

quorvane_support::Result<std::vector<Utf16Range>, error::BridgeError> to_utf16(
    std::string_view raw, const std::vector<ByteRange>& ranges) {
    namespace u8 = quorvane_support::utf8;
    std::vector<Utf16Range> out;
    out.reserve(ranges.size());
    // Counts the UTF-16 units before `byte`. After a four-byte emoji and a space, byte 5 becomes
    // 3, since the emoji takes two units. The size check comes first, so is_boundary is not asked
    // about an offset past the end.
    auto convert = [&](std::size_t byte) -> quorvane_support::Result<std::uint32_t, error::BridgeError> {
        // Past the end is no boundary of `raw` either.
        if (byte > raw.size() || !u8::is_boundary(raw, byte))
            return quorvane_support::fail(error::BridgeError::range_not_on_char_boundary(byte));
        return static_cast<std::uint32_t>(u8::utf16_length(raw, byte));
    };
    for (const ByteRange& r : ranges) {
        auto start = convert(r.start);
        if (!start) return quorvane_support::fail(std::move(start).error());
        auto end = convert(r.end);
        if (!end) return quorvane_support::fail(std::move(end).error());
        out.push_back({*start, *end});
    }
    return out;
}

}  // namespace quorvane::parse
