#include "quorvane_storage/setup.hpp"

#include <sqlite3.h>

#include <cctype>
#include <string>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/schema.hpp"
#include "quorvane_storage/tokenizer.hpp"
#include "rank_pass.hpp"

namespace quorvane_storage::setup {

using quorvane_support::fail;

namespace {

// The first column of the single row a PRAGMA answers.
template <class T, class Read>
StorageResult<T> pragma_answer(Connection& conn, const std::string& sql, Read&& read) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    auto answer = QV_TRY(first_row<T>(stmt, read));
    if (!answer) return fail(StorageError(NoRows{}));
    return std::move(*answer);
}

}  // namespace

StorageResult<bool> has_entry_table(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='entry')"));
    auto row = QV_TRY(stmt.step());
    if (!row) return fail(StorageError(NoRows{}));
    return QV_TRY(stmt.row().integer(0)) != 0;
}

StorageResult<void> checkpoint_and_truncate(Connection& conn) {
    return conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
}

StorageResult<void> configure(Connection& conn, RegisterCollation register_collation) {
    QV_TRY_VOID(schema::configure(conn));
    if (const int rc = sqlite3_busy_timeout(conn.handle(), BUSY_TIMEOUT_MS); rc != SQLITE_OK) {
        return fail(conn.error(rc));
    }
    if (auto registered = tokenizer::register_tokenizer(conn); !registered) {
        return fail(StorageError::sqlite(SQLITE_ERROR, std::move(registered).error()));
    }
    QV_TRY_VOID(ranking::register_function(conn));
    if (register_collation != nullptr) QV_TRY_VOID(register_collation(conn));
    if (sqlite3_db_readonly(conn.handle(), "main") == 1) {
        QV_TRY(conn.execute("PRAGMA cache_size = -" + std::to_string(READER_CACHE_KIB)));
    }
    return {};
}

StorageResult<void> configure(Connection& conn) { return configure(conn, &categories::register_collation); }

StorageResult<void> set_journal(Connection& writer) {
    (void)writer.execute_batch("PRAGMA journal_mode = WAL");
    QV_TRY(pragma_answer<std::int64_t>(writer, "PRAGMA journal_size_limit = " + std::to_string(JOURNAL_SIZE_LIMIT),
                                       [](const Row& row) { return row.integer(0); }));
    return {};
}

StorageResult<void> set_full_sync(Connection& writer) {
    QV_TRY_VOID(writer.execute_batch("PRAGMA synchronous = FULL"));
    const auto set =
        QV_TRY(pragma_answer<std::int64_t>(writer, "PRAGMA synchronous", [](const Row& row) { return row.integer(0); }));
    if (set != SYNCHRONOUS_FULL) {
        return fail(StorageError::sqlite(SQLITE_ERROR, "the writer's synchronous setting reads back as " +
                                                           std::to_string(set) + ", not FULL"));
    }
    return {};
}

StorageResult<JournalMode> journal_mode(Connection& conn) {
    const auto mode =
        QV_TRY(pragma_answer<std::string>(conn, "PRAGMA journal_mode", [](const Row& row) { return row.text(0); }));
    if (mode.size() != 3) return JournalMode::Other;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::tolower(static_cast<unsigned char>(mode[i])) != "wal"[i]) return JournalMode::Other;
    }
    return JournalMode::WriteAhead;
}

StorageResult<Connection> open_for_check(const std::string& file) {
    // Read-only, and told not to checkpoint as it closes: a log a crash left
    // is read through (its index rebuilt in the shared-memory file, no part of
    // the notebook), never copied into the file or removed, also when this
    // is the last connection to close.
    auto own = QV_TRY(Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW));
    (void)sqlite3_db_config(own.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The check opens the temporary database, which the writer keeps closed
    // so that a page's memory journals switch its storage without preparing
    // its cached statements again.
    QV_TRY_VOID(configure(own, nullptr));
    return own;
}

StorageResult<void> check_on(Connection& own) {
    auto found = pragma_answer<std::string>(own, "PRAGMA quick_check(1)", [](const Row& row) { return row.text(0); });
    // A file outside write-ahead logging with a journal a crash left cannot
    // be rolled back read-only: the writer rolls it back as it first reads.
    if (!found && found.error().sqlite_code() == SQLITE_READONLY_ROLLBACK) return {};
    if (!found) return fail(std::move(found).error());
    if (*found == "ok") return {};
    return fail(StorageError::sqlite(SQLITE_CORRUPT, std::move(*found)));
}

StorageResult<void> check_file(const std::string& file) {
    auto own = QV_TRY(open_for_check(file));
    return check_on(own);
}

StorageResult<void> check_pages(Connection& conn) {
    const char* file = sqlite3_db_filename(conn.handle(), "main");
    if (file == nullptr || *file == '\0') return {};  // in memory: no file to be damaged
    return check_file(file);
}

StorageResult<void> prepare(Connection& conn, Role role, RegisterCollation register_collation, Journal journal,
                            Check check) {
    QV_TRY_VOID(configure(conn, register_collation));
    if (role == Role::Writer && check == Check::First) QV_TRY_VOID(check_pages(conn));
    if (role == Role::Writer && journal == Journal::WriteAhead) QV_TRY_VOID(set_journal(conn));
    if (role == Role::Writer) QV_TRY_VOID(set_full_sync(conn));
    if (!QV_TRY(has_entry_table(conn))) QV_TRY_VOID(schema::create(conn));
    if (role == Role::Writer) QV_TRY_VOID(schema::ensure_added_indexes(conn));
    return trash::ensure(conn);
}

StorageResult<Connection> open(const std::string& path, Role role, RegisterCollation register_collation) {
    auto conn = QV_TRY(Connection::open(path));
    QV_TRY_VOID(prepare(conn, role, register_collation));
    return conn;
}

StorageResult<void> prepare(Connection& conn, Role role, Journal journal, Check check) {
    return prepare(conn, role, &categories::register_collation, journal, check);
}

StorageResult<Connection> open(const std::string& path, Role role) {
    return open(path, role, &categories::register_collation);
}

}  // namespace quorvane_storage::setup
