/*
 * Turns a row selected with one of the entry column lists into an Entry, and finds stored rows
 * that do not decode. decode_entry does the reading for both: row_to_entry runs it with
 * Malformed::Trust, where an optional id or date that does not parse becomes an empty value, and
 * first_damaged with Malformed::Report, where it is an error. damage_of then separates errors that
 * lie in a row's content from failures of the read itself.
 */
#include "quorvane_storage/repository.hpp"

#include <sqlite3.h>

#include "entry_columns.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

// NULL is an empty value in both modes. Failing to read the column at all is an error in both; the
// mode decides only about text that does not parse.
StorageResult<std::optional<Uuid>> optional_uuid(const Row& row, int column, Malformed malformed) {
    auto text = QV_TRY(row.optional_text_view(column));
    if (!text) return std::optional<Uuid>{};
    auto id = Uuid::parse(*text);
    if (!id && malformed == Malformed::Report) return fail(does_not_parse(row, column));
    return id;
}

StorageResult<std::optional<Timestamp>> optional_timestamp(const Row& row, int column,
                                                           Malformed malformed) {
    auto text = QV_TRY(row.optional_text_view(column));
    if (!text) return std::optional<Timestamp>{};
    auto at = domain::decode_timestamp(*text);
    if (!at && malformed == Malformed::Report) return fail(does_not_parse(row, column));
    return at;
}

// Takes no mode: NULL and undecodable text both fail, so a bad "createdAt" or "updatedAt" stops
// the decode even under Trust.
StorageResult<Timestamp> required_timestamp(const Row& row, int column) {
    auto text = QV_TRY(row.optional_text_view(column));
    std::optional<Timestamp> at;
    if (text) at = domain::decode_timestamp(*text);
    if (!at) return fail(does_not_parse(row, column));
    return *at;
}

// Any nonzero integer is true, so a stored 2 reads as set.
StorageResult<bool> flag(const Row& row, int column) {
    auto value = QV_TRY(row.integer(column));
    return value != 0;
}

}  // namespace

Entry Entry::make(Uuid id, std::string text, Timestamp at) {
    return Entry{.id = std::move(id), .text = std::move(text), .createdAt = at, .updatedAt = at};
}

StorageResult<Entry> decode_entry(const Row& row, Malformed malformed) {
    // Columns are read in this order so that, when several are bad, the one
    // reported is always the same.
    const auto dim = QV_TRY(row.integer(10));
    auto blob = QV_TRY(row.optional_bytes(8));
    const auto id_text = QV_TRY(row.text_view(0));
    auto id = Uuid::parse(id_text);
    if (!id) return fail(does_not_parse(row, 0));
    // The empty text and default time are placeholders that the reads below overwrite. The
    // positions are those of ENTRY_COLUMNS, so a change to that list must be matched here.
    Entry entry = Entry::make(std::move(*id), std::string(), Timestamp{});
    // Any integer is a kind: one outside 0..2 reads as a note in both modes,
    // so such a row never stops a read, a turn-on or a merge.
    entry.kind = domain::entry_kind_from_stored(QV_TRY(row.integer(1)));
    entry.text = QV_TRY(row.text(2));
    entry.categoryID = QV_TRY(optional_uuid(row, 3, malformed));
    entry.dueDate = QV_TRY(optional_timestamp(row, 4, malformed));
    entry.done = QV_TRY(flag(row, 5));
    entry.createdAt = QV_TRY(required_timestamp(row, 6));
    entry.updatedAt = QV_TRY(required_timestamp(row, 7));
    entry.embedding = domain::decode_embedding(blob, dim);
    entry.embeddingModelVersion = QV_TRY(row.text(9));
    entry.hasTime = QV_TRY(flag(row, 11));
    entry.isPinned = QV_TRY(flag(row, 12));
    entry.isLocked = QV_TRY(flag(row, 13));
    entry.sourceRecordingID = QV_TRY(optional_uuid(row, 14, malformed));
    entry.alarmEnabled = QV_TRY(flag(row, 15));
    entry.alarmDate = QV_TRY(optional_timestamp(row, 16, malformed));
    entry.completedAt = QV_TRY(optional_timestamp(row, 17, malformed));
    return entry;
}

StorageResult<Entry> row_to_entry(const Row& row) { return decode_entry(row, Malformed::Trust); }

// Names the type the value has in storage; if even that cannot be read, the error from asking is
// returned in its place.
StorageError does_not_parse(const Row& row, int column) {
    auto stored = row.type(column);
    if (!stored) return stored.error();
    return ConversionFailure{column, *stored, std::string(DOES_NOT_PARSE)};
}

StorageResult<std::optional<Damaged>> damage_of(const Row& row, const StorageError* error) {
    if (error == nullptr) return std::optional<Damaged>{};
    // A SQLite failure says nothing about the row, so it is passed on and never reported as
    // damage.
    if (!error->is<ConversionFailure>() && !error->is<InvalidColumnType>()) return fail(*error);
    std::optional<Uuid> id;
    // The id is taken only when stored as text, since sqlite3_column_text would convert any other
    // type. A row whose id is itself bad is still reported, without an id.
    if (auto stored = row.type(0); stored && *stored == ValueType::Text) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 0));
        const int size = sqlite3_column_bytes(row.handle(), 0);
        if (data) id = Uuid::parse(std::string_view(data, static_cast<std::size_t>(size)));
    }
    return std::optional<Damaged>{Damaged{std::move(id)}};
}

// Stops at the first damaged row in id order, so unchanged data gives the same answer each time.
// No value means the walk reached the end without finding one.
StorageResult<std::optional<Damaged>> first_damaged(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT " + std::string(ENTRY_COLUMNS) + " FROM \"entry\" ORDER BY \"id\" ASC"));
    for (;;) {
        auto more = QV_TRY(stmt.step());
        if (!more) return std::optional<Damaged>{};
        const Row row = stmt.row();
        auto verdict = QV_TRY(damage(row, decode_entry(row, Malformed::Report)));
        if (verdict) return verdict;
    }
}

}  // namespace quorvane_storage::repository
