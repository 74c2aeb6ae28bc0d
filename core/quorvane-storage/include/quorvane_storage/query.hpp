// Full-text match expressions: the words of a search or a question turned
// into the text of an FTS5 MATCH on "entry_ft", written to find what the
// multilingual tokenizer stored (prefixes and stems for spaced scripts,
// phrases of overlapping pairs for Chinese, Japanese and Korean).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::query {

// A word: its extended grapheme clusters, in order (never empty).
struct Word {
    std::vector<std::string> clusters;
    std::string text() const;
};

// Index terms for a text, or a failure; the hook of build().
using Expansion = std::function<StorageResult<std::vector<std::string>>(std::string_view)>;

// All words (`any` false): every word must match, joined with " AND ".
// Any word (`any` true): stop words and one-cluster words without CJK are
// dropped, the rest joined with " OR ". None when nothing usable remains.
StorageResult<std::optional<std::string>> build(std::string_view text, bool any, const Expansion& expand);

// build() without the index vocabulary; never fails.
std::optional<std::string> match_expression(std::string_view text, bool any);

// build() with a lone CJK character at the start of a word (or a word that is
// one) also tried as every index bigram that ends in it (all-words mode).
StorageResult<std::optional<std::string>> match_expression_in(Connection& conn, std::string_view text, bool any);

// Words of alphanumeric clusters; every other cluster ends a word.
std::vector<Word> chunks_of(std::string_view text);

// True when the text holds one of the storage's CJK characters.
bool contains_cjk(std::string_view text);

// The text with every double quote doubled (no surrounding quotes).
std::string fts5_string(std::string_view text);

// The stop words of nine languages dropped in any-word mode.
extern const std::array<std::string_view, 180> CONTENT_STOPWORDS;
const std::unordered_set<std::string_view>& stopwords();

// The two-cluster terms of the index whose second cluster is `term`, in
// ascending byte order, read through a temporary fts5vocab table.
StorageResult<std::vector<std::string>> bigrams_ending_in(Connection& conn, std::string_view term);

}  // namespace quorvane_storage::query
