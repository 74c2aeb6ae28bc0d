#include "quorvane_storage/schema.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "quorvane_storage/tokenizer.hpp"
#include "quorvane_storage/write.hpp"

namespace quorvane_storage {

using quorvane_support::fail;

namespace {

// The full-text table's statement, with the tokenizer's registered name
// spliced in at compile time. SQLite stores this text, so it must stay
// byte for byte what older notebooks hold.
constexpr std::string_view kFullTextHead = "CREATE VIRTUAL TABLE \"entry_ft\" USING fts5(text, tokenize='''";
constexpr std::string_view kFullTextTail = "''', content='entry')";
constexpr auto kFullTextChars = [] {
    std::array<char, kFullTextHead.size() + tokenizer::NAME.size() + kFullTextTail.size()> out{};
    auto at = std::copy(kFullTextHead.begin(), kFullTextHead.end(), out.begin());
    at = std::copy(tokenizer::NAME.begin(), tokenizer::NAME.end(), at);
    std::copy(kFullTextTail.begin(), kFullTextTail.end(), at);
    return out;
}();
constexpr std::string_view kFullTextTable{kFullTextChars.data(), kFullTextChars.size()};

// The update trigger re-indexes a row only when what the index holds of it
// changed: its text, under its rowid. Every other column (the embedding, the
// due date, the flags, the times) is not indexed, so rewriting a row whose
// text stayed byte for byte the same leaves the index as it was. The upsert
// writes all eighteen columns, so a trigger limited to "UPDATE OF text"
// would still fire on every upsert; the WHEN compares the values.
constexpr std::string_view kTextTrigger =
    "CREATE TRIGGER \"__entry_ft_au\" AFTER UPDATE ON \"entry\"\n"
    "    WHEN old.\"text\" IS NOT new.\"text\" OR old.\"rowid\" IS NOT new.\"rowid\" BEGIN\n"
    "    INSERT INTO \"entry_ft\"(\"entry_ft\", \"rowid\", \"text\") VALUES('delete', old.\"rowid\", old.\"text\");\n"
    "    INSERT INTO \"entry_ft\"(\"rowid\", \"text\") VALUES (new.\"rowid\", new.\"text\");\n"
    "END";

// Statements 2 to 11 of the notebook's creation, in order.
constexpr std::array<std::string_view, 10> kCreateStatements = {
    "CREATE TABLE \"entry\" (\"id\" TEXT PRIMARY KEY, \"kind\" INTEGER NOT NULL, \"text\" TEXT NOT NULL, "
    "\"categoryID\" TEXT, \"dueDate\" DATETIME, \"done\" BOOLEAN NOT NULL, \"createdAt\" DATETIME NOT NULL, "
    "\"updatedAt\" DATETIME NOT NULL, \"embedding\" BLOB, \"embeddingModelVersion\" TEXT NOT NULL, "
    "\"embeddingDim\" INTEGER NOT NULL, \"hasTime\" BOOLEAN NOT NULL DEFAULT 0, \"isPinned\" BOOLEAN NOT NULL "
    "DEFAULT 0, \"isLocked\" BOOLEAN NOT NULL DEFAULT 0, \"sourceRecordingID\" TEXT, \"alarmEnabled\" BOOLEAN "
    "NOT NULL DEFAULT 0, \"alarmDate\" DATETIME, \"completedAt\" DATETIME)",
    "CREATE TABLE \"category\" (\"id\" TEXT PRIMARY KEY, \"name\" TEXT NOT NULL, \"shortcut\" TEXT NOT NULL "
    "UNIQUE, \"colorHex\" TEXT NOT NULL, \"sortOrder\" INTEGER NOT NULL DEFAULT 0, \"about\" TEXT NOT NULL "
    "DEFAULT '')",
    "CREATE INDEX \"entry_on_createdAt\" ON \"entry\"(\"createdAt\")",
    "CREATE INDEX \"entry_on_categoryID_createdAt\" ON \"entry\"(\"categoryID\", \"createdAt\")",
    "CREATE INDEX \"entry_on_dueDate\" ON \"entry\"(\"dueDate\") WHERE \"dueDate\" IS NOT NULL",
    "CREATE INDEX \"entry_on_updatedAt\" ON \"entry\"(\"updatedAt\")",
    kFullTextTable,
    "CREATE TRIGGER \"__entry_ft_ai\" AFTER INSERT ON \"entry\" BEGIN\n"
    "    INSERT INTO \"entry_ft\"(\"rowid\", \"text\") VALUES (new.\"rowid\", new.\"text\");\n"
    "END",
    "CREATE TRIGGER \"__entry_ft_ad\" AFTER DELETE ON \"entry\" BEGIN\n"
    "    INSERT INTO \"entry_ft\"(\"entry_ft\", \"rowid\", \"text\") VALUES('delete', old.\"rowid\", old.\"text\");\n"
    "END",
    kTextTrigger,
};

constexpr std::string_view kTrashTable =
    "CREATE TABLE IF NOT EXISTS \"deleted_entry\" (\"id\" TEXT PRIMARY KEY, \"kind\" INTEGER NOT NULL, \"text\" "
    "TEXT NOT NULL, \"categoryID\" TEXT, \"dueDate\" DATETIME, \"done\" BOOLEAN NOT NULL, \"createdAt\" DATETIME "
    "NOT NULL, \"updatedAt\" DATETIME NOT NULL, \"embedding\" BLOB, \"embeddingModelVersion\" TEXT NOT NULL, "
    "\"embeddingDim\" INTEGER NOT NULL, \"hasTime\" BOOLEAN NOT NULL DEFAULT 0, \"isPinned\" BOOLEAN NOT NULL "
    "DEFAULT 0, \"isLocked\" BOOLEAN NOT NULL DEFAULT 0, \"sourceRecordingID\" TEXT, \"alarmEnabled\" BOOLEAN "
    "NOT NULL DEFAULT 0, \"alarmDate\" DATETIME, \"completedAt\" DATETIME, \"deletedAt\" INTEGER NOT NULL)";

// Open reminders and to-dos with a due date, in creation order and carrying
// the due date: a page of past-due ones walks this instead of sorting every
// past-due row, and the filter's own terms are the index's condition word for
// word, which is what lets the planner take it.
constexpr std::string_view kOpenDatedIndex =
    "CREATE INDEX IF NOT EXISTS \"entry_open_dated_on_createdAt\" ON \"entry\"(\"createdAt\", \"id\", "
    "\"dueDate\") WHERE (\"kind\" = 1 OR \"kind\" = 2) AND \"done\" = 0 AND \"dueDate\" IS NOT NULL";

// Every entry by creation with its id: a page in the feed's own order (the
// sort column, then id) walks it without sorting the rows of a tied time, and
// a page far into the feed passes over the rows before it in this index
// alone, never reading the table for their ids.
constexpr std::string_view kCreatedIdIndex =
    "CREATE INDEX IF NOT EXISTS \"entry_on_createdAt_id\" ON \"entry\"(\"createdAt\", \"id\")";

StorageResult<void> run(Connection& conn, std::string_view sql) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    QV_TRY(stmt.execute());
    return {};
}

struct DqsOption {
    int option;
    const char* name;
};

StorageResult<void> turn_off(Connection& conn, DqsOption option) {
    int ignored = 0;
    int rc = sqlite3_db_config(conn.handle(), option.option, 0, &ignored);
    if (rc != SQLITE_OK) return fail(conn.error(rc));
    int value = -1;
    rc = sqlite3_db_config(conn.handle(), option.option, -1, &value);
    if (rc != SQLITE_OK) return fail(conn.error(rc));
    if (value != 0) {
        return fail(StorageError::sqlite(SQLITE_MISUSE, std::string(option.name) + " is still on"));
    }
    return {};
}

}  // namespace

StorageResult<void> schema::create(Connection& conn) {
    // Foreign keys cannot change inside a transaction, so this runs first.
    QV_TRY_VOID(run(conn, "PRAGMA foreign_keys = ON;"));
    return write(conn, [](Connection& c) -> StorageResult<void> {
        for (std::string_view sql : kCreateStatements) QV_TRY_VOID(run(c, sql));
        return trash::ensure(c);
    });
}

StorageResult<void> trash::ensure(Connection& conn) { return run(conn, kTrashTable); }

StorageResult<void> schema::ensure_added_indexes(Connection& conn) {
    QV_TRY_VOID(run(conn, kOpenDatedIndex));
    QV_TRY_VOID(run(conn, kCreatedIdIndex));
    return ensure_text_trigger(conn);
}

// A notebook made before the update trigger compared texts holds one that
// re-indexed a row on any change; it is replaced in one transaction, so the
// file never lacks an update trigger. The index itself is unchanged: both
// triggers keep it equal to the rows.
StorageResult<void> schema::ensure_text_trigger(Connection& conn) {
    {
        // Finished before the schema changes: a statement still reading
        // sqlite_master would lock it.
        auto stmt = QV_TRY(Statement::prepare(
            conn, "SELECT \"sql\" FROM \"sqlite_master\" WHERE \"type\" = 'trigger' AND \"name\" = '__entry_ft_au'"));
        if (QV_TRY(stmt.step()) && QV_TRY(stmt.row().text_view(0)) == kTextTrigger) return {};
    }
    auto replace = [](Connection& c) -> StorageResult<void> {
        QV_TRY_VOID(run(c, "DROP TRIGGER IF EXISTS \"__entry_ft_au\""));
        return run(c, kTextTrigger);
    };
    if (!conn.is_autocommit()) return replace(conn);
    return write(conn, replace);
}

StorageResult<void> schema::configure(Connection& conn) {
    QV_TRY_VOID(turn_off(conn, {SQLITE_DBCONFIG_DQS_DML, "SQLITE_DBCONFIG_DQS_DML"}));
    return turn_off(conn, {SQLITE_DBCONFIG_DQS_DDL, "SQLITE_DBCONFIG_DQS_DDL"});
}

bool schema::is_missing_column(const StorageError& error) {
    const auto* failure = error.get_if<SqliteFailure>();
    if (failure == nullptr || failure->primary() != SQLITE_ERROR || !failure->message) return false;
    return failure->message->starts_with("no such column");
}

}  // namespace quorvane_storage
