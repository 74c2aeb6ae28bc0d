/*
 * Keeps deleted entries in a table of their own, each with its deletion time in milliseconds,
 * until RETENTION_MS has passed. Entries come in from the live table through trash and trash_many,
 * or ready-made through put; all three sweep out expired rows before they store anything. restore
 * sends a copy back through the repository's upsert. Several methods run more than one statement
 * without opening a transaction here, so their steps become one change only inside a transaction
 * of the caller.
 */
#include "quorvane_storage/trash.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "entry_columns.hpp"
#include "staging.hpp"

namespace quorvane_storage::trash {

using quorvane_support::fail;

namespace {

// The same test as expired, written in SQL: an age of exactly the retention time already counts as
// expired. list uses the opposite comparison, so the three must change together.
constexpr std::string_view SWEEP = "DELETE FROM \"deleted_entry\" WHERE ?1 - \"deletedAt\" >= ?2";

bool expired(std::int64_t now, std::int64_t deleted_at) noexcept {
    return elapsed_ms(now, deleted_at) >= RETENTION_MS;
}

std::string select_trash(std::string_view rest) {
    std::string sql = "SELECT ";
    sql += repository::ENTRY_COLUMNS;
    sql += ", \"entry\".\"deletedAt\" FROM \"deleted_entry\" AS \"entry\"";
    sql += rest;
    return sql;
}

// Selecting from the live table means that an id with no live entry copies nothing and leaves an
// earlier trash copy as it is.
std::string copy_live_row() {
    std::string sql = "INSERT OR REPLACE INTO \"deleted_entry\" (";
    sql += repository::ENTRY_COLUMN_NAMES;
    sql += ",\"deletedAt\")\n                   SELECT ";
    sql += repository::ENTRY_COLUMN_NAMES;
    sql += ", ?2 FROM \"entry\" WHERE \"id\" = ?1";
    return sql;
}

std::string insert_given() {
    std::string sql = "INSERT OR REPLACE INTO \"deleted_entry\" (";
    sql += repository::ENTRY_COLUMN_NAMES;
    // The first 18 parameters are the entry's columns, filled by bind_entry, and the 19th is the
    // deletion time that put binds itself.
    sql += ",\"deletedAt\")\n               VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19)";
    return sql;
}

// Runs one statement whose parameters are the id's text and nothing else.
// From the connection's cache: sync deletes and restores notes many to a
// write.
StorageResult<std::int64_t> run_with_id(Connection& conn, std::string_view sql, const Uuid& id) {
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind(1, id.text()));
    return stmt->execute();
}

StorageResult<void> sweep_at(Connection& conn, std::int64_t now) {
    QV_TRY(sweep(conn, now));
    return {};
}

std::int64_t to_epoch_ms(Timestamp at) noexcept {
    using namespace std::chrono;
    // floor rounds towards the earlier millisecond even before 1970: 1.5 ms before the epoch
    // becomes -2, where a plain cast would give -1.
    return floor<milliseconds>(at).time_since_epoch().count();
}

}  // namespace

std::int64_t elapsed_ms(std::int64_t now, std::int64_t then) noexcept {
    std::int64_t difference;
    // Extreme times can overflow the subtraction, which is undefined for signed integers. The
    // result is then held at the limit on the proper side: the largest value as now with -1 as
    // then gives the largest value.
    if (!__builtin_sub_overflow(now, then, &difference)) return difference;
    return now > then ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

StorageResult<DeletedEntry> row_to_deleted(const Row& row) {
    auto entry = QV_TRY(repository::row_to_entry(row));
    // Column 18, counted from 0, is the deletion time that select_trash appends after the entry's
    // 18 columns.
    const auto deleted_at = QV_TRY(row.integer(18));
    return DeletedEntry{std::move(entry), deleted_at};
}

StorageResult<bool> trash(Connection& conn, const Uuid& id, std::int64_t deleted_at, std::int64_t now) {
    // A deletion time in the future is pulled back to now, or the copy would outlast its retention
    // time.
    const std::int64_t stored = std::min(deleted_at, now);
    QV_TRY_VOID(sweep_at(conn, now));
    // A deletion that is already past its retention time makes no copy, yet the live entry still
    // goes below. The copy has to come before that delete, because it reads the live row.
    if (!expired(now, stored)) {
        auto copy = QV_TRY(Statement::prepare(conn, copy_live_row()));
        QV_TRY_VOID(copy.bind(1, id.text()));
        QV_TRY_VOID(copy.bind(2, stored));
        QV_TRY(copy.execute());
    }
    // True means that a live entry was removed, whether or not a copy was kept.
    return QV_TRY(run_with_id(conn, "DELETE FROM \"entry\" WHERE \"id\" = ?1", id)) > 0;
}

StorageResult<std::int64_t> trash_many(Connection& conn, std::span<const Uuid> ids,
                                       std::int64_t deleted_at, std::int64_t now) {
    if (ids.empty()) return 0;
    const std::int64_t stored = std::min(deleted_at, now);
    QV_TRY_VOID(sweep_at(conn, now));
    // With the ids staged in a table, the copy and the delete select the same set, and the copy's
    // only parameter is the deletion time.
    auto staged = QV_TRY(staging::stage_ids(conn, ids));
    const std::string among =
        std::string(" WHERE \"id\" IN (SELECT \"id\" FROM ") + std::string(staging::IDS) + ")";
    if (!expired(now, stored)) {
        std::string copy = "INSERT OR REPLACE INTO \"deleted_entry\" (";
        copy += repository::ENTRY_COLUMN_NAMES;
        copy += ",\"deletedAt\")\n                   SELECT ";
        copy += repository::ENTRY_COLUMN_NAMES;
        copy += ", ?1 FROM \"entry\"";
        copy += among;
        QV_TRY(conn.execute(copy, values(stored)));
    }
    return conn.execute("DELETE FROM \"entry\"" + among);
}

StorageResult<void> put(Connection& conn, const DeletedEntry& deleted, std::int64_t now) {
    const Uuid& id = deleted.entry.id;
    // Read before the sweep, which may remove the very row this time comes from. Without a row it
    // stays at now.
    std::int64_t existing = now;
    {
        auto stmt = QV_TRY(conn.prepare_cached("SELECT \"deletedAt\" FROM \"deleted_entry\" WHERE \"id\" = ?1"));
        QV_TRY_VOID(stmt->bind(1, id.text()));
        auto found = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
        if (found) existing = *found;
    }
    QV_TRY_VOID(sweep_at(conn, now));
    // A given time in the future is not believed; the time already stored is used instead. With
    // now at 1000 and a given 1500, a stored 400 is kept, and with no stored row the result is
    // 1000.
    const std::int64_t stored = deleted.deletedAt <= now ? deleted.deletedAt : existing;
    if (expired(now, stored)) {
        // The sweep judged the old copy by its own time, so a copy with a later time may still be
        // there and has to be removed here.
        QV_TRY(forget(conn, id));
        return {};
    }
    static const std::string insert = insert_given();
    auto stmt = QV_TRY(conn.prepare_cached(insert));
    QV_TRY_VOID(repository::bind_entry(*stmt, deleted.entry));
    QV_TRY_VOID(stmt->bind(19, stored));
    QV_TRY(stmt->execute());
    return {};
}

StorageResult<bool> restore(Connection& conn, const Uuid& id, Timestamp now) {
    auto trashed = QV_TRY(fetch(conn, id));
    if (!trashed) return false;
    // No sweep has run on this path and fetch returns expired rows too, so the age is checked here
    // before the copy can come back.
    if (expired(to_epoch_ms(now), trashed->deletedAt)) {
        QV_TRY(forget(conn, id));
        return false;
    }
    // A live entry with the same id is a different version of the user's
    // text; restoring must not cost either copy, so both stay as they are.
    if (QV_TRY(repository::fetch(conn, id))) return false;
    Entry entry = std::move(trashed->entry);
    // The restored entry counts as changed now, not at its last edit before the deletion.
    entry.updatedAt = now;
    QV_TRY_VOID(repository::upsert(conn, entry));  // also removes the trash row
    return true;
}

// Expired rows are filtered out, not deleted, so listing writes nothing. The id settles the order
// of entries deleted at the same millisecond.
StorageResult<std::vector<DeletedEntry>> list(Connection& conn, std::int64_t now) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, select_trash("\n           WHERE ?1 - \"entry\".\"deletedAt\" < ?2"
                           "\n           ORDER BY \"entry\".\"deletedAt\" DESC, \"entry\".\"id\" ASC")));
    QV_TRY_VOID(stmt.bind(1, now));
    QV_TRY_VOID(stmt.bind(2, RETENTION_MS));
    return collect<DeletedEntry>(stmt, row_to_deleted);
}

// Gives the row whatever its age; a caller that cares about retention has to test it, as restore
// does.
StorageResult<std::optional<DeletedEntry>> fetch(Connection& conn, const Uuid& id) {
    static const std::string sql = select_trash(" WHERE \"id\" = ?1");
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind(1, id.text()));
    return first_row<DeletedEntry>(*stmt, row_to_deleted);
}

StorageResult<std::vector<DeletedEntry>> fetch_many(Connection& conn, std::span<const Uuid> ids) {
    static const std::string sql = select_trash(repository::detail::ids_among());
    std::vector<DeletedEntry> out;
    QV_TRY_VOID(repository::detail::read_by_ids(conn, sql, ids, [&](const Row& row) -> StorageResult<void> {
        out.push_back(QV_TRY(row_to_deleted(row)));
        return {};
    }));
    return out;
}

StorageResult<bool> forget(Connection& conn, const Uuid& id) {
    return QV_TRY(run_with_id(conn, "DELETE FROM \"deleted_entry\" WHERE \"id\" = ?1", id)) > 0;
}

StorageResult<void> clear(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "DELETE FROM \"deleted_entry\""));
    QV_TRY(stmt.execute());
    return {};
}

StorageResult<std::int64_t> sweep(Connection& conn, std::int64_t now) {
    auto stmt = QV_TRY(conn.prepare_cached(SWEEP));
    QV_TRY_VOID(stmt->bind(1, now));
    QV_TRY_VOID(stmt->bind(2, RETENTION_MS));
    return stmt->execute();
}

StorageResult<DeleteNow> delete_now(Connection& conn, const Uuid& id) {
    // Empty means that there is no such row, which must stay apart from a stored 0 for an unlocked
    // one.
    std::optional<std::int64_t> locked;
    {
        auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"isLocked\" FROM \"deleted_entry\" WHERE \"id\" = ?1"));
        QV_TRY_VOID(stmt.bind(1, id.text()));
        locked = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
    }
    if (!locked) return DeleteNow::Missing;
    if (*locked != 0) return DeleteNow::Locked;
    QV_TRY(forget(conn, id));
    return DeleteNow::Deleted;
}

StorageResult<std::int64_t> recategorise(Connection& conn, const Uuid& from, const Uuid& to) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "UPDATE \"deleted_entry\" SET \"categoryID\" = ?1 WHERE \"categoryID\" = ?2"));
    QV_TRY_VOID(stmt.bind(1, to.text()));
    QV_TRY_VOID(stmt.bind(2, from.text()));
    return stmt.execute();
}

StorageResult<bool> holds_category(Connection& conn, const Uuid& category) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT EXISTS (SELECT 1 FROM \"deleted_entry\" WHERE \"categoryID\" = ?1)"));
    QV_TRY_VOID(stmt.bind(1, category.text()));
    auto flag = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
    // SELECT EXISTS yields one row holding 0 or 1 even for an empty table, so no row at all is an
    // error and not a plain no.
    if (!flag) return fail(StorageError(NoRows{}));
    return *flag != 0;
}

}  // namespace quorvane_storage::trash
