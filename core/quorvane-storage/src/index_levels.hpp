// The full-text index's segments, level by level, as its structure record
// lists them. FTS5 merges a level whole once it holds `crisismerge` segments
// (16 unless the table says otherwise), inside whichever write put the last
// one there, so the levels' counts and sizes tell what a small write after
// them may have to pay.
#pragma once

#include <cstdint>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::detail {

struct IndexSegment {
    std::int64_t id = 0;     // kept while the segment lives, new for a merge's output
    std::int64_t pages = 0;  // its leaf pages
};

struct IndexLevel {
    // Segments of this level an unfinished merge has begun to take in.
    std::int64_t merging = 0;
    // Oldest first.
    std::vector<IndexSegment> segments;
};

// From the lowest level (the newest, smallest segments) up; empty before the
// index holds anything. A record this reader does not understand is an
// error, never a guess.
StorageResult<std::vector<IndexLevel>> index_levels(Connection& conn);

}  // namespace quorvane_storage::detail
