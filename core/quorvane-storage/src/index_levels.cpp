#include "index_levels.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "index_structure.hpp"

namespace quorvane_storage::detail {

using quorvane_support::fail;

namespace {

// The record: a 4-byte cookie, then varints: the level count, the segment
// count, the write counter, and for each level its merge count and segment
// count, each segment its id and first and last leaf page. Newer FTS5 marks
// a second form ("FLV2" after the cookie) whose segments carry five more
// varints each.
constexpr std::size_t kCookieBytes = 4;
constexpr std::string_view kSecondForm = "FLV2";
constexpr int kSecondFormExtra = 5;
// FTS5's own bound on a level's segments.
constexpr std::uint64_t kMostSegments = 2000;
// And on its levels.
constexpr std::uint64_t kMostLevels = 64;

// SQLite's varint: up to eight bytes of seven bits, most significant first,
// and a ninth of all eight.
struct Reader {
    std::span<const unsigned char> bytes;
    std::size_t at = 0;

    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int k = 0; k < 9; ++k) {
            if (at >= bytes.size()) return std::nullopt;
            const unsigned char c = bytes[at++];
            if (k == 8) return (value << 8) | c;
            value = (value << 7) | (c & 0x7f);
            if ((c & 0x80) == 0) return value;
        }
        return std::nullopt;
    }
};

StorageError malformed(const char* what) {
    return StorageError::sqlite(SQLITE_CORRUPT_VTAB, std::string("the full-text structure record: ") + what);
}

}  // namespace

StorageResult<std::vector<IndexLevel>> index_levels(Connection& conn) {
    const std::string record = QV_TRY(index_structure(conn));
    std::vector<IndexLevel> levels;
    if (record.empty()) return levels;
    if (record.size() < kCookieBytes) return fail(malformed("shorter than its cookie"));
    Reader in{{reinterpret_cast<const unsigned char*>(record.data()), record.size()}, kCookieBytes};
    int extra = 0;
    if (record.compare(kCookieBytes, kSecondForm.size(), kSecondForm) == 0) {
        in.at += kSecondForm.size();
        extra = kSecondFormExtra;
    }
    const auto level_count = in.varint();
    const auto segment_count = in.varint();
    if (!level_count || !segment_count || !in.varint()) return fail(malformed("its counts are cut off"));
    if (*level_count > kMostLevels || *segment_count > *level_count * kMostSegments) return fail(malformed("counts out of range"));
    std::uint64_t seen = 0;
    for (std::uint64_t l = 0; l < *level_count; ++l) {
        const auto merging = in.varint();
        const auto segments = in.varint();
        if (!merging || !segments || *segments > kMostSegments || *merging > *segments) {
            return fail(malformed("a level's counts are cut off or out of range"));
        }
        IndexLevel level;
        level.merging = static_cast<std::int64_t>(*merging);
        for (std::uint64_t s = 0; s < *segments; ++s) {
            const auto id = in.varint();
            const auto first = in.varint();
            const auto last = in.varint();
            if (!id || !first || !last || *last + 1 < *first) return fail(malformed("a segment is cut off"));
            for (int k = 0; k < extra; ++k) {
                if (!in.varint()) return fail(malformed("a segment is cut off"));
            }
            level.segments.push_back({static_cast<std::int64_t>(*id), static_cast<std::int64_t>(*last + 1 - *first)});
        }
        seen += *segments;
        levels.push_back(std::move(level));
    }
    if (seen != *segment_count) return fail(malformed("its levels do not add up to its segment count"));
    return levels;
}

}  // namespace quorvane_storage::detail
