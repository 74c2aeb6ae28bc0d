// The search's ranking pass: one walk over the full-text matches that scores
// each row by bm25 exactly as FTS5's own bm25() does (k1 1.2, b 0.75, every
// column weighted 1), through FTS5's public extension API alone, and keeps
// only the rows that can still reach the page.
//
// A row's term part is bounded once its instance counts are known, before its
// length is read (reading a row's length is a lookup of its own), so most rows
// of a broad match are dropped unread. An expression that is one phrase alone
// matches exactly the rows that phrase does, so its document count is the
// number of rows walked and its scores are settled after the walk; any other
// expression counts each phrase's rows first, as bm25() does. The counts and
// the lengths read are kept with the connection for as long as the notebook
// file is unchanged, so a later search reads neither again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::ranking {

// The auxiliary function's name; it only answers inside `best_matches`.
inline constexpr std::string_view FUNCTION = "quorvane_rank";

StorageResult<void> register_function(Connection& conn);

struct Ranked {
    double score;  // bm25() as FTS5 answers it: lower is better
    std::int64_t rowid;
};

// The rows of "entry_ft" matching `match` that could take one of the first
// `limit` places (every row when limit is negative), in no order: every row
// that scores better than the limit-th, and every row tied with it.
StorageResult<std::vector<Ranked>> best_matches(Connection& conn, std::string_view match, std::int64_t limit);

// Drops what the connection keeps from earlier walks (phrase counts, row
// lengths), so that the next search learns them afresh.
void forget_kept(Connection& conn);

// The phrases of `match` in the order FTS5 numbers them, each as written
// (a quoted string or a bareword, with its prefix star), when the expression
// holds nothing but phrases, AND, OR, NOT and parentheses; nothing otherwise.
std::optional<std::vector<std::string>> phrases_of(std::string_view match);

}  // namespace quorvane_storage::ranking
