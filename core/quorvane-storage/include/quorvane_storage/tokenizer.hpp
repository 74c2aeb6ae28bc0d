// The notebook's full-text tokenizer, registered as NAME: SQLite's unicode61
// words, each re-cut so that Chinese, Japanese and Korean runs become
// overlapping character pairs, with "ß" written "ss" and every piece in
// Unicode normalization form C. The stored schema names the tokenizer, so it
// must be registered on every connection that opens a notebook. FTS5's
// callbacks stay inside the library: FTS5 reaches them through the record
// registered here.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include <quorvane_support/result.hpp>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::tokenizer {

// Part of every stored notebook schema: never rename. Backed by a literal, so
// NAME.data() is the NUL-terminated name FTS5 is given.
inline constexpr std::string_view NAME = "quorvane_multilingual";

// The storage's CJK characters: the scalars that are cut into pairs. The
// iteration mark U+3005, CJK punctuation, Bopomofo and fullwidth Latin are
// outside.
bool is_cjk(char32_t scalar) noexcept;

// Registers the tokenizer on this connection (with unicode61 as the inner
// word cutter). The error is a message naming what is missing.
quorvane_support::Result<void, std::string> register_tokenizer(Connection& conn);

// The connection's FTS5 interface, through SQLite's pointer binding.
quorvane_support::Result<fts5_api*, std::string> fts5_api_from_db(sqlite3* db);

// The terms the index stores for `text`, through the tokenizer registered on
// this connection; an SQLite failure with the result code and a message.
StorageResult<std::vector<std::string>> index_terms(Connection& conn, std::string_view text);

// The linked SQLite library's version text.
std::string sqlite_version_string();

}  // namespace quorvane_storage::tokenizer
