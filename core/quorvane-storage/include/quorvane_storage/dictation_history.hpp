// The statements of the dictation history, a database file of its own
// ("dictation.sqlite") beside the notebook: opening it, its schema and
// upgrades, the retention setting, and the rows of finished takes. The file
// handling around them (repair, copies, wipes) and the locking belong to the
// history store of the desktop application; these functions only run
// statements on the connection they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::dictation_history {

// The schema version this build writes; a file above it is refused.
inline constexpr std::int64_t kSchemaVersion = 3;

// Read-write, created when missing, one thread at a time, with a 5-second
// busy timeout and deleted text overwritten in the file (secure_delete).
StorageResult<Connection> open_file(const std::string& path);
// Read-only, for rescuing the retention setting from a damaged file.
StorageResult<Connection> open_read_only(const std::string& path);

StorageResult<std::int64_t> user_version(Connection& conn);
// The first line of the quick integrity check: "ok" for a sound file.
StorageResult<std::string> quick_check(Connection& conn);

StorageResult<void> begin_immediate(Connection& conn);
StorageResult<void> begin_deferred(Connection& conn);
StorageResult<void> commit(Connection& conn);
// Rolls back when the connection is inside a transaction; a failing rollback
// is ignored (the caller is already answering another failure).
void rollback_if_open(Connection& conn) noexcept;

// Version 0 to 1: the table of takes, its newest-first index, the prefs row.
StorageResult<void> create_first_schema(Connection& conn);
// Version 1 to 2: the rules text (filled from the cleaned text) and the
// clean-up guard's reason.
StorageResult<void> add_rules_text(Connection& conn);
// Version 2 to 3: a trigram index of search_text, kept by triggers and
// filled from the rows already stored.
StorageResult<void> add_search_index(Connection& conn);
StorageResult<void> set_current_version(Connection& conn);

// The retention setting in days; none when there is no prefs row or it is
// NULL. A stored value outside 0..4294967295 is a read error.
StorageResult<std::optional<std::uint32_t>> read_retention(Connection& conn);
StorageResult<void> write_retention(Connection& conn, std::optional<std::uint32_t> days);

// 16 random bytes from SQLite's generator.
StorageResult<Bytes> random_bytes(Connection& conn);

// One stored take, every column but search_text, decoded strictly: a value
// of the wrong type, or a duration outside 0..4294967295, fails the read.
struct HistoryRow {
    std::string id;
    std::int64_t created_at = 0;  // milliseconds since the Unix epoch
    std::string raw_text;
    std::string cleaned_text;
    std::string delivered_text;
    std::optional<std::string> app_bundle_id;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> language;
    std::string stt_model;
    std::string stt_backend;
    std::uint32_t record_ms = 0;
    std::uint32_t transcribe_ms = 0;
    std::uint32_t cleanup_ms = 0;
    std::uint32_t deliver_ms = 0;
    std::string delivery;
    std::optional<std::string> delivery_reason;
    std::optional<std::string> cleanup_provider;
    std::optional<std::string> cleanup_error;
    bool starred = false;
    std::optional<std::string> saved_note_id;
    std::string rules_text;
    std::optional<std::string> guard_reason;
};

// What a new take's row is written from (starred and saved_note_id take
// their defaults).
struct NewRow {
    std::string id;
    std::int64_t created_at = 0;
    std::string raw_text;
    std::string cleaned_text;
    std::string delivered_text;
    std::optional<std::string> app_bundle_id;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> language;
    std::string stt_model;
    std::string stt_backend;
    std::uint32_t record_ms = 0;
    std::uint32_t transcribe_ms = 0;
    std::uint32_t cleanup_ms = 0;
    std::uint32_t deliver_ms = 0;
    std::string delivery;
    std::optional<std::string> delivery_reason;
    std::optional<std::string> cleanup_provider;
    std::optional<std::string> cleanup_error;
    std::string search_text;
    std::string rules_text;
    std::optional<std::string> guard_reason;
};

StorageResult<void> insert_row(Connection& conn, const NewRow& row);
StorageResult<std::optional<HistoryRow>> get_row(Connection& conn, const std::string& id);

// Where a page starts: strictly after this (created_at, id), newest first.
struct After {
    std::int64_t created_at = 0;
    std::string id;
};
// Rows newest first (ties by id, descending), those whose search_text is
// LIKE `pattern` (escape character backslash) when one is given.
// `trigrams` is an index query naming every three-character piece of the
// pattern's literal text (see `trigram_query`): when given, a page the
// newest rows cannot fill is looked up through the index instead of read
// row by row; the rows answered are the same either way.
StorageResult<std::vector<HistoryRow>> page_rows(Connection& conn, const std::optional<std::string>& pattern,
                                                 const std::optional<After>& after, std::uint32_t limit,
                                                 const std::optional<std::string>& trigrams = std::nullopt);

// The index query for a literal text: each run of three characters quoted,
// joined by AND; none when the text has fewer than three characters (the
// index holds nothing shorter).
std::optional<std::string> trigram_query(std::string_view literal);

StorageResult<bool> set_starred(Connection& conn, const std::string& id, bool starred);
StorageResult<bool> set_saved_note(Connection& conn, const std::string& id, const std::optional<std::string>& note);

// The texts a re-clean keeps: raw_text and delivered_text of the row.
struct KeptTexts {
    std::string raw_text;
    std::string delivered_text;
};
StorageResult<std::optional<KeptTexts>> kept_texts(Connection& conn, const std::string& id);

struct Recleaned {
    std::string rules_text;
    std::string cleaned_text;
    std::optional<std::string> cleanup_provider;
    std::optional<std::string> guard_reason;
    std::optional<std::string> cleanup_error;
    std::string search_text;
};
StorageResult<bool> write_recleaned(Connection& conn, const std::string& id, const Recleaned& texts);

StorageResult<bool> delete_row(Connection& conn, const std::string& id);
StorageResult<std::int64_t> delete_all(Connection& conn);
// Unstarred rows created before `cutoff_ms`.
StorageResult<std::int64_t> delete_unstarred_before(Connection& conn, std::int64_t cutoff_ms);

}  // namespace quorvane_storage::dictation_history
