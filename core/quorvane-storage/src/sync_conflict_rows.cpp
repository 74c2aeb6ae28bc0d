/*
 * Adds, deletes and lists the rows of "sync_conflict", which pair a copy's id with its original's
 * id and a reason. The listings of ConflictColumns pass column values on raw, whatever their
 * storage class, while the id lists demand text. Those id lists first check that the table exists
 * and answer with an empty list if it does not; the other queries need the table to be there.
 * Results come back ordered by copy id, either by the query or by a sort that follows SQLite's
 * order.
 */
#include "quorvane_storage/sync/conflict_rows.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::sync_conflict_rows {

namespace {

// Written by insert_text() and matched by the text queries below; with a different value, rows
// already stored would no longer be found.
constexpr std::string_view TEXT_REASON = "text";

// Reads exactly four columns by position. The fourth is whatever the query selects there: the
// reason for all(), the text for text_copies().
StorageResult<std::vector<ConflictColumns>> conflict_listing(Statement& stmt) {
    return collect<ConflictColumns>(stmt, [](const Row& row) -> StorageResult<ConflictColumns> {
        return ConflictColumns{raw_column::read(row, 0), raw_column::read(row, 1),
                               raw_column::read(row, 2), raw_column::read(row, 3)};
    });
}

// A value's place in SQLite's order of a column: NULL, numbers, texts, blobs.
std::pair<int, std::string_view> order_of(const Value& value) {
    // Pairs compare by rank first, then by bytes, so NULL (1) precedes "a" (3), which precedes any
    // blob (4). Numbers all share rank 2 with an empty view and so tie with one another. The view
    // points into the value, which must outlive it.
    if (const auto* text = std::get_if<std::string>(&value)) return {3, *text};
    if (const auto* blob = std::get_if<Bytes>(&value)) {
        return {4, std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size())};
    }
    return {std::holds_alternative<std::monostate>(value) ? 1 : 2, {}};
}

// Unlike the raw listings, this gives an error for a copy id that is not valid UTF-8 text.
StorageResult<std::vector<std::string>> copy_ids(Statement& stmt) {
    return collect<std::string>(stmt, [](const Row& row) -> StorageResult<std::string> { return row.text(0); });
}

}  // namespace

// A copy id already present leaves the stored row untouched, even if the new text differs. The
// insert then changes 0 rows, which is how AlreadyThere is told from Added.
StorageResult<Inserted> insert_text(Connection& conn, std::string_view copy, std::string_view original,
                                    const Bytes& created, std::string_view text) {
    const auto added = QV_TRY(conn.execute_cached(
        "INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\",\"reason\",\"text\") "
        "VALUES (?1,?2,?3,?4,?5) ON CONFLICT(\"copyID\") DO NOTHING",
        values(std::string(copy), std::string(original), created, std::string(TEXT_REASON), std::string(text))));
    return added > 0 ? Inserted::Added : Inserted::AlreadyThere;
}

// The id is matched on either side of the pair, as copy or as original; ?2 appears twice but takes
// one value.
StorageResult<void> clear_for(Connection& conn, std::string_view reason, std::string_view id) {
    QV_TRY(conn.execute("DELETE FROM \"sync_conflict\" WHERE \"reason\" = ?1 AND (\"copyID\" = ?2 OR \"originalID\" = ?2)",
                        values(std::string(reason), std::string(id))));
    return {};
}

StorageResult<void> clear_reason(Connection& conn, std::string_view reason) {
    QV_TRY(conn.execute("DELETE FROM \"sync_conflict\" WHERE \"reason\" = ?1", values(std::string(reason))));
    return {};
}

StorageResult<std::vector<ConflictColumns>> all(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"copyID\",\"originalID\",\"createdHLC\",\"reason\" FROM \"sync_conflict\" ORDER BY \"copyID\" ASC"));
    return conflict_listing(stmt);
}

StorageResult<std::vector<ConflictColumns>> text_copies(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn,
                                          "SELECT \"copyID\",\"originalID\",\"createdHLC\",\"text\" FROM \"sync_conflict\" "
                                          "WHERE \"reason\" = ?1 ORDER BY \"copyID\" ASC"));
    QV_TRY_VOID(stmt.bind(1, TEXT_REASON));
    return conflict_listing(stmt);
}

StorageResult<std::vector<ConflictColumns>> text_copies_naming(Connection& conn,
                                                               std::span<const std::string> originals) {
    std::vector<ConflictColumns> out;
    if (originals.empty()) return out;
    // The views borrow from the caller's strings and are sorted because the binary search below
    // depends on it. Each row then costs a search in the list rather than a query for each
    // original.
    std::vector<std::string_view> asked(originals.begin(), originals.end());
    std::sort(asked.begin(), asked.end());
    // No index leads from the original to its copies: one pass over the
    // table's rows in their own order, whatever the number of notes asked.
    auto stmt = QV_TRY(conn.prepare_cached(
        "SELECT \"copyID\",\"originalID\",\"createdHLC\" FROM \"sync_conflict\" WHERE \"reason\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, TEXT_REASON));
    while (QV_TRY(stmt->step())) {
        const Row row = stmt->row();
        // An original stored as anything but text equals no id asked.
        if (QV_TRY(row.type(1)) != ValueType::Text) continue;
        // Reads the bytes directly instead of through text_view(), so an original with malformed
        // UTF-8 is merely compared and does not fail the whole pass. The pointer is fetched before
        // the size, as SQLite asks.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 1));
        const std::string_view original(bytes == nullptr ? "" : bytes,
                                        static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), 1)));
        if (!std::binary_search(asked.begin(), asked.end(), original)) continue;
        // The query does not select a fourth column, so that field is left as the empty value.
        out.push_back(ConflictColumns{raw_column::read(row, 0), raw_column::read(row, 1), raw_column::read(row, 2),
                                      Value{}});
    }
    // By copy id as SQLite orders the column: by storage class, then texts
    // byte by byte.
    std::stable_sort(out.begin(), out.end(), [](const ConflictColumns& a, const ConflictColumns& b) {
        // Only the matches are sorted, which is why the query has no ORDER BY. The sort is stable,
        // so copies that tie keep the order of the scan.
        return order_of(a.copy) < order_of(b.copy);
    });
    return out;
}

StorageResult<std::vector<std::string>> copies_of(Connection& conn, std::string_view original) {
    // Preparing a query on an absent table would be an error; here absence simply means that there
    // are no copies.
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_conflict"))) return std::vector<std::string>{};
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"copyID\" FROM \"sync_conflict\" WHERE \"reason\" = ?1 AND \"originalID\" = ?2 ORDER BY \"copyID\" ASC"));
    QV_TRY_VOID(stmt.bind(1, TEXT_REASON));
    QV_TRY_VOID(stmt.bind(2, original));
    return copy_ids(stmt);
}

StorageResult<std::vector<std::string>> text_copy_ids(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_conflict"))) return std::vector<std::string>{};
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"copyID\" FROM \"sync_conflict\" WHERE \"reason\" = ?1 ORDER BY \"copyID\" ASC"));
    QV_TRY_VOID(stmt.bind(1, TEXT_REASON));
    return copy_ids(stmt);
}

}  // namespace quorvane_storage::sync_conflict_rows
