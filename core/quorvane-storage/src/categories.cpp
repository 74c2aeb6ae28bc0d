/*
 * Reads and writes the rows of the "category" table, including their display places and the checks
 * for a shortcut or name in use. Full-row reads share one column list, which the decoders follow
 * by position. A plain upsert first finds the place to write, then hands it to the variant that
 * takes an explicit one. Nothing here opens a transaction, so a caller that needs several writes
 * to succeed or fail together must supply it.
 */
#include <limits>
#include <string>

#include "quorvane_storage/categories.hpp"
#include "quorvane_support/ascii.hpp"

namespace quorvane_storage::categories {

using quorvane_support::fail;

namespace {

// Position matters: the decoders read these as columns 0 to 5, and the INSERT and bind_category
// repeat the same order as parameters 1 to 6.
constexpr std::string_view COLUMNS = "\"id\",\"name\",\"shortcut\",\"colorHex\",\"about\",\"sortOrder\"";

std::string select_columns(std::string_view rest) {
    std::string sql = "SELECT ";
    sql += COLUMNS;
    sql += " FROM \"category\"";
    sql += rest;
    return sql;
}

StorageResult<Uuid> stored_id(const Row& row) {
    const auto text = QV_TRY(row.text_view(0));
    auto id = Uuid::parse(text);
    if (!id) return fail(repository::does_not_parse(row, 0));
    return std::move(*id);
}

StorageResult<Ordered> decode_ordered(const Row& row) {
    auto category = QV_TRY(decode_category(row));
    const auto order = QV_TRY(row.integer(5));
    return Ordered{std::move(category), order};
}

StorageResult<void> bind_category(Statement& stmt, const Category& c, std::int64_t sort_order) {
    QV_TRY_VOID(stmt.bind(1, c.id.text()));
    QV_TRY_VOID(stmt.bind(2, c.name));
    QV_TRY_VOID(stmt.bind(3, c.shortcut));
    QV_TRY_VOID(stmt.bind(4, c.colorHex));
    QV_TRY_VOID(stmt.bind(5, c.about));
    QV_TRY_VOID(stmt.bind(6, sort_order));
    return {};
}

// The place after every stored category. The maximum comes from the file,
// so it may be the largest integer: the new category then shares that place
// (and is ordered by name) instead of overflowing.
std::int64_t place_after(std::optional<std::int64_t> max) {
    // An empty table starts at 0; a maximum of 4 gives 5.
    if (!max) return 0;
    if (*max == std::numeric_limits<std::int64_t>::max()) return *max;
    return *max + 1;
}

}  // namespace

StorageResult<Category> decode_category(const Row& row) {
    auto id = QV_TRY(stored_id(row));
    auto name = QV_TRY(row.text(1));
    auto shortcut = QV_TRY(row.text(2));
    auto color = QV_TRY(row.text(3));
    auto about = QV_TRY(row.text(4));
    return Category{std::move(id), std::move(name), std::move(shortcut), std::move(color), std::move(about)};
}

// Equal places are ordered by name. The collation must already be registered on this connection,
// or SQLite refuses to prepare the statement.
StorageResult<std::vector<Category>> all(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, select_columns("\n           ORDER BY \"sortOrder\", \"name\" COLLATE localizedCaseInsensitiveCompare")));
    return collect<Category>(stmt, decode_category);
}

StorageResult<std::vector<Ordered>> all_with_order(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, select_columns(" ORDER BY \"id\"")));
    return collect<Ordered>(stmt, decode_ordered);
}

StorageResult<std::optional<repository::Damaged>> first_damaged(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, select_columns(" ORDER BY \"id\"")));
    for (;;) {
        if (!QV_TRY(stmt.step())) return std::optional<repository::Damaged>{};
        const Row row = stmt.row();
        // The decoding result is passed on without QV_TRY, so a row that fails to decode reaches
        // damage as a value to judge instead of ending the scan here.
        auto verdict = QV_TRY(repository::damage(row, decode_ordered(row)));
        if (verdict) return verdict;
    }
}

// A stored category keeps its place, so editing one does not move it; an unknown id gets the place
// after all others.
StorageResult<std::int64_t> order_for(Connection& conn, const Uuid& id) {
    {
        auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"sortOrder\" FROM \"category\" WHERE \"id\" = ?1"));
        QV_TRY_VOID(stmt.bind(1, id.text()));
        auto kept = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
        if (kept) return *kept;
    }
    return order_after_all(conn);
}

StorageResult<std::int64_t> order_after_all(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT MAX(\"sortOrder\") FROM \"category\""));
    // MAX over an empty table still returns one row, holding NULL. Hence the nested optional:
    // value_or turns "no row" into the same empty value as "NULL".
    auto max = QV_TRY(first_row<std::optional<std::int64_t>>(
        stmt, [](const Row& row) { return row.optional_integer(0); }));
    return place_after(max.value_or(std::nullopt));
}

StorageResult<void> upsert(Connection& conn, const Category& category) {
    const auto order = QV_TRY(order_for(conn, category.id));
    return upsert_with_order(conn, category, order);
}

// From the connection's cache: an import writes its categories one after
// another, thousands of them in a large notebook.
StorageResult<void> upsert_with_order(Connection& conn, const Category& category, std::int64_t sort_order) {
    // Only a clash on "id" becomes an update; breaking any other constraint is still an error.
    auto stmt = QV_TRY(conn.prepare_cached(
        "INSERT INTO \"category\" (\"id\",\"name\",\"shortcut\",\"colorHex\",\"about\",\"sortOrder\")\n"
        "           VALUES (?1,?2,?3,?4,?5,?6)\n"
        "           ON CONFLICT(\"id\") DO UPDATE SET\n"
        "             \"name\"=excluded.\"name\", \"shortcut\"=excluded.\"shortcut\",\n"
        "             \"colorHex\"=excluded.\"colorHex\", \"about\"=excluded.\"about\",\n"
        "             \"sortOrder\"=excluded.\"sortOrder\""));
    QV_TRY_VOID(bind_category(*stmt, category, sort_order));
    QV_TRY(stmt->execute());
    return {};
}

// An id that is not stored counts as success. The gap stays: removing place 1 from 0, 1, 2 leaves
// 0 and 2, and the next new category gets 3.
StorageResult<void> remove(Connection& conn, const Uuid& id) {
    auto stmt = QV_TRY(conn.prepare_cached("DELETE FROM \"category\" WHERE \"id\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, id.text()));
    QV_TRY(stmt->execute());
    return {};
}

// Each id's index becomes its place, so [B, A] stores B at 0 and A at 1. Categories left out keep
// their old number and may tie with a new one; an id listed twice ends at its later index.
StorageResult<void> reorder(Connection& conn, const std::vector<Uuid>& ids) {
    if (ids.empty()) return {};
    auto stmt = QV_TRY(Statement::prepare(conn, "UPDATE \"category\" SET \"sortOrder\" = ?1 WHERE \"id\" = ?2"));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // SQLite rejects binding on a statement that has been stepped but not reset.
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, static_cast<std::int64_t>(i)));
        QV_TRY_VOID(stmt.bind(2, ids[i].text()));
        QV_TRY(stmt.execute());
    }
    return {};
}

StorageResult<std::optional<Uuid>> shortcut_holder(Connection& conn, std::string_view shortcut,
                                                   const std::optional<Uuid>& except) {
    auto stmt = QV_TRY(
        conn.prepare_cached("SELECT \"id\" FROM \"category\" WHERE \"shortcut\" = ?1 AND \"id\" <> ?2 LIMIT 1"));
    QV_TRY_VOID(stmt->bind(1, shortcut));
    // No stored id is empty, so the empty text leaves nobody out. It must be
    // a real empty text: a null pointer would bind NULL, and "id" <> NULL
    // matches no row.
    QV_TRY_VOID(stmt->bind(2, except ? except->text() : std::string()));
    return first_row<Uuid>(*stmt, stored_id);
}

// Taken means another category holds the name and the caller's own row does not. If both already
// share it, the answer is Free, so that category can still be saved under its present name.
StorageResult<NameUse> name_use(Connection& conn, std::string_view name, std::string_view own) {
    const std::string key = name_key(name);
    // A blank name has an empty key and is reported Free without a look at the table.
    if (key.empty()) return NameUse::Free;
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"id\", \"name\" FROM \"category\""));
    bool own_holds = false, other_holds = false;
    while (QV_TRY(stmt.step())) {
        const Row row = stmt.row();
        auto id = row.text(0);
        auto stored = row.text(1);
        // An unreadable row is passed over, so it cannot make the check fail.
        if (!id || !stored) continue;
        // Keys are compared here, not in SQL, and the scan runs to the end because the caller's
        // own row may come after another holder.
        if (name_key(*stored) != key) continue;
        if (quorvane_support::ascii::equal_ignoring_case(*id, own)) {
            own_holds = true;
        } else {
            other_holds = true;
        }
    }
    return other_holds && !own_holds ? NameUse::Taken : NameUse::Free;
}

}  // namespace quorvane_storage::categories
