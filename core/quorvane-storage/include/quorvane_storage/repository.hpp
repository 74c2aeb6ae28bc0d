// The entry record, the decoding of one row of an entry select list into an
// Entry and the report that names a damaged row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::repository {

using domain::EntryKind;
using domain::Timestamp;
using domain::Uuid;

// One entry of the notebook: a plain value, copied deeply. "embeddingDim" is
// not a field; it is always the length of `embedding`.
struct Entry {
    Uuid id;
    EntryKind kind = EntryKind::Note;
    std::string text{};
    std::optional<Uuid> categoryID{};
    std::optional<Timestamp> dueDate{};
    bool done = false;
    Timestamp createdAt{};
    Timestamp updatedAt{};
    std::vector<float> embedding{};
    std::string embeddingModelVersion{};
    bool hasTime = false;
    bool isPinned = false;
    bool isLocked = false;
    std::optional<Uuid> sourceRecordingID{};
    bool alarmEnabled = false;
    std::optional<Timestamp> alarmDate{};
    std::optional<Timestamp> completedAt{};

    // A note with the given id and text, created and updated at `at`, and every
    // other field empty or false.
    static Entry make(Uuid id, std::string text, Timestamp at);

    friend bool operator==(const Entry&, const Entry&) = default;
};

// How a stored optional id or timestamp that does not parse is treated.
enum class Malformed {
    Trust,   // read as absent
    Report,  // the conversion failure of its column
};

// The message of every conversion failure raised for a value that does not parse.
inline constexpr std::string_view DOES_NOT_PARSE = "the stored value does not parse";

// Decodes one row of an entry select list (columns 0 to 17, the order of
// the table). The first column
// that fails ends the decode and is its error.
StorageResult<Entry> decode_entry(const Row& row, Malformed malformed);

// The row mapper of every ordinary entry read: decode_entry with Trust.
StorageResult<Entry> row_to_entry(const Row& row);

// The conversion failure for `column` of this row, or an invalid column index
// error when the row is narrower.
StorageError does_not_parse(const Row& row, int column);

// The verdict of the damage rule on one decoded row.
struct Damaged {
    std::optional<Uuid> id;  // none when column 0 is not a parsable id
};

// None when `outcome` decoded; the damaged row when it failed with a
// conversion failure or an invalid column type; any other error is returned.
template <class T>
StorageResult<std::optional<Damaged>> damage(const Row& row, const StorageResult<T>& outcome);

// Walks "entry" in id order decoding with Report; the first damaged row, or none.
StorageResult<std::optional<Damaged>> first_damaged(Connection& conn);

// The damage rule without the outcome's value type.
StorageResult<std::optional<Damaged>> damage_of(const Row& row, const StorageError* error);

template <class T>
StorageResult<std::optional<Damaged>> damage(const Row& row, const StorageResult<T>& outcome) {
    return damage_of(row, outcome ? nullptr : &outcome.error());
}

}  // namespace quorvane_storage::repository

// ---------------------------------------------------------------------------
// Operations on whole entries of "entry". None opens a transaction: a caller
// that needs several writes to land together runs them inside
// quorvane_storage::write.

namespace quorvane_storage::repository {

// Inserts the entry, or updates the row with its id in place (keeping its
// "rowid", so the index is rebuilt under the same key), then removes any
// trash row of that id. When the trash step fails the entry write stays:
// callers that need both or neither run this inside a transaction.
StorageResult<void> upsert(Connection& conn, const Entry& entry);

// The same as `upsert` of each entry in turn, as three statements whatever
// the count: the rows are staged in a temporary table first, so the
// full-text index takes them in one pass, and a row already holding every
// value given is not rewritten. An import writes this way.
StorageResult<void> upsert_many(Connection& conn, std::span<const Entry> entries);

// The entry with that id, or none.
StorageResult<std::optional<Entry>> fetch(Connection& conn, const Uuid& id);

// The entries of those ids that have a row, in no particular order: a few
// statements for the lot rather than one a row.
StorageResult<std::vector<Entry>> fetch_many(Connection& conn, std::span<const Uuid> ids);

// Deletes the live row (not to the trash); true when a row was deleted.
// Named `remove` because `delete` is a keyword.
StorageResult<bool> remove(Connection& conn, const Uuid& id);

// The number of rows of "entry", damaged ones included.
StorageResult<std::int64_t> count(Connection& conn);

// Every entry in ascending id order.
StorageResult<std::vector<Entry>> all(Connection& conn);

// Every entry in ascending id order without its embedding; the vectors are
// never read. A row with a value that does not parse fails the read.
StorageResult<std::vector<Entry>> all_without_vectors(Connection& conn);

// The ids of every entry in ascending id order, each row read as
// `all_without_vectors` reads it (so a row with a value that does not parse
// fails the read alike) but let go once its id is taken.
StorageResult<std::vector<Uuid>> all_ids(Connection& conn);

// The id and the two times of every entry in ascending id order; only those
// three columns are read (a row whose id or times do not parse fails the
// read, damage elsewhere in it is not seen).
struct EntryTimes {
    Uuid id;
    Timestamp createdAt{};
    Timestamp updatedAt{};
    friend bool operator==(const EntryTimes&, const EntryTimes&) = default;
};
StorageResult<std::vector<EntryTimes>> all_times(Connection& conn);

// The ids of the entries in a category, in no defined order; stored ids that
// do not parse are skipped.
StorageResult<std::vector<Uuid>> ids_in_category(Connection& conn, const Uuid& category);

// At most `limit` entries matching a full-text expression, best match first
// and equal ranks by ascending id. A negative limit gives every match.
StorageResult<std::vector<Entry>> search(Connection& conn, std::string_view match, std::int64_t limit);

}  // namespace quorvane_storage::repository
