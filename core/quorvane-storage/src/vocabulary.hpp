// The full-text vocabulary's two-cluster CJK terms grouped by their second
// cluster, which a one-character CJK search expands into. A full scan of the
// vocabulary per looked-up character is far too slow for search, so the
// grouping is kept once per notebook file in this process, shared by its
// connections, and kept current by the writes themselves.
//
// The grouping is labelled with the full-text index's structure record, which
// changes with every change to the index, whoever makes it. A lookup whose
// index carries another record rebuilds the grouping from the vocabulary. A
// write transaction on a notebook whose grouping is current adds the terms of
// the rows it wrote and moves the label to the record it committed, so the
// next search finds the grouping current. Terms are only ever added between
// rebuilds: a term no longer in the index expands into a phrase that matches
// nothing, which changes no result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::vocabulary {

// The vocabulary as a table of its terms, on the connection's temporary schema.
inline constexpr std::string_view kCreateVocabulary =
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.\"quorvane_entry_ft_terms\"\n"
    "           USING fts5vocab(main, \"entry_ft\", row)";

// The terms of exactly two clusters whose second cluster is `last`, sorted.
StorageResult<std::vector<std::string>> bigrams_ending_in(Connection& conn, std::string_view last);

// The write transaction's part, called by `write` right after BEGIN, right
// before COMMIT and once the transaction ended. None of them fails the write:
// whatever goes wrong leaves the grouping to be rebuilt by the next lookup.
void write_began(Connection& conn) noexcept;
void write_committing(Connection& conn) noexcept;
void write_ended(Connection& conn, bool committed) noexcept;

}  // namespace quorvane_storage::vocabulary
