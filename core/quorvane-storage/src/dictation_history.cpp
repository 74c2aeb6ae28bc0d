/*
 * Keeps dictation results in a SQLite table and reads them back newest first, with substring
 * search over search_text. After open_file the schema steps build on each other: first schema,
 * rules text, search index, then the version number. Triggers carry changes of search_text into
 * the trigram index, so inserts, edits and single deletes touch the table alone, while delete_all
 * also empties the index itself. Grouping several calls into one transaction is left to the
 * caller, through the begin functions, commit and rollback_if_open.
 */
#include "quorvane_storage/dictation_history.hpp"

#include <sqlite3.h>

#include <limits>

namespace quorvane_storage::dictation_history {

using quorvane_support::fail;

namespace {

// The order here is the contract with decode, which reads by position from 0 (id) to 22
// (guard_reason). A new column belongs at the end, or the positions in decode shift. search_text
// is left out because it serves matching and is not part of a HistoryRow.
constexpr const char* kColumns =
    "id, created_at, raw_text, cleaned_text, delivered_text, app_bundle_id, app_name, window_title, language, "
    "stt_model, stt_backend, record_ms, transcribe_ms, cleanup_ms, deliver_ms, delivery, delivery_reason, "
    "cleanup_provider, cleanup_error, starred, saved_note_id, rules_text, guard_reason";

// Built on the first call and shared afterwards. The text ends at the table name, so callers
// append their clause with a leading space.
const std::string& select_rows() {
    static const std::string kSelect = std::string("SELECT ") + kColumns + " FROM dictation";
    return kSelect;
}

// Reads a column that must fit 32 unsigned bits: 4294967295 passes, while -1 and 4294967296 fail
// with a conversion error that names the column, instead of wrapping round.
StorageResult<std::uint32_t> duration(const Row& row, int index) {
    const std::int64_t value = QV_TRY(row.integer(index));
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return fail(StorageError(ConversionFailure{index, ValueType::Integer,
                                                   "out of range integral type conversion attempted"}));
    }
    return static_cast<std::uint32_t>(value);
}

// Turns one row of select_rows into a HistoryRow. The first column that cannot be read ends the
// decoding with its error, so a half-filled row is not handed out.
StorageResult<HistoryRow> decode(const Row& row) {
    HistoryRow r;
    r.id = QV_TRY(row.text(0));
    r.created_at = QV_TRY(row.integer(1));
    r.raw_text = QV_TRY(row.text(2));
    r.cleaned_text = QV_TRY(row.text(3));
    r.delivered_text = QV_TRY(row.text(4));
    r.app_bundle_id = QV_TRY(row.optional_text(5));
    r.app_name = QV_TRY(row.optional_text(6));
    r.window_title = QV_TRY(row.optional_text(7));
    r.language = QV_TRY(row.optional_text(8));
    r.stt_model = QV_TRY(row.text(9));
    r.stt_backend = QV_TRY(row.text(10));
    r.record_ms = QV_TRY(duration(row, 11));
    r.transcribe_ms = QV_TRY(duration(row, 12));
    r.cleanup_ms = QV_TRY(duration(row, 13));
    r.deliver_ms = QV_TRY(duration(row, 14));
    r.delivery = QV_TRY(row.text(15));
    r.delivery_reason = QV_TRY(row.optional_text(16));
    r.cleanup_provider = QV_TRY(row.optional_text(17));
    r.cleanup_error = QV_TRY(row.optional_text(18));
    r.starred = QV_TRY(row.integer(19)) != 0;
    r.saved_note_id = QV_TRY(row.optional_text(20));
    r.rules_text = QV_TRY(row.text(21));
    r.guard_reason = QV_TRY(row.optional_text(22));
    return r;
}

// Runs a write aimed at one id and tells whether it touched a row; false means the id is not in
// the table, which is not an error.
StorageResult<bool> changed(Connection& conn, std::string_view sql, std::vector<Value> params) {
    const std::int64_t n = QV_TRY(conn.execute(sql, params));
    return n > 0;
}

// An absent text becomes SQL NULL, while a present but empty one stays a text, so the two remain
// distinct in the table.
Value opt(const std::optional<std::string>& text) {
    if (!text) return std::monostate{};
    return *text;
}

}  // namespace

// SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so two threads must not
// use it at the same time. With SQLITE_OPEN_URI a path that starts with "file:" is read as a URI.
StorageResult<Connection> open_file(const std::string& path) {
    auto conn = QV_TRY(Connection::open(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
    const int rc = sqlite3_busy_timeout(conn.handle(), 5000);
    if (rc != SQLITE_OK) return fail(conn.error(rc));
    // Makes SQLite overwrite deleted content with zeros instead of leaving it in free space. The
    // setting belongs to the connection, not to the file, so it is made at each open.
    QV_TRY_VOID(conn.execute_batch("PRAGMA secure_delete = ON"));
    return conn;
}

// Without the create flag a missing file is an error here, not a new empty database.
StorageResult<Connection> open_read_only(const std::string& path) {
    return Connection::open(path, SQLITE_OPEN_READONLY);
}

// A database whose version was never set answers 0, which is how a new file can be told from one
// that set_current_version has marked.
StorageResult<std::int64_t> user_version(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "PRAGMA user_version"));
    auto found = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
    return found.value_or(0);
}

// The argument 1 stops the check at the first problem. The answer is "ok" for a sound file and
// otherwise describes the problem, so success of the call alone does not mean the file is sound;
// the caller has to look at the text.
StorageResult<std::string> quick_check(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "PRAGMA quick_check(1)"));
    auto found = QV_TRY(first_row<std::string>(stmt, [](const Row& row) { return row.text(0); }));
    if (!found) return fail(StorageError(NoRows{}));
    return *found;
}

// Takes the write lock at once, so a competing writer is met here and not halfway through the
// work.
StorageResult<void> begin_immediate(Connection& conn) { return conn.execute_batch("BEGIN IMMEDIATE"); }
// Takes no lock until the first statement reads or writes.
StorageResult<void> begin_deferred(Connection& conn) { return conn.execute_batch("BEGIN DEFERRED"); }
StorageResult<void> commit(Connection& conn) { return conn.execute_batch("COMMIT"); }

// After some errors SQLite has already rolled back by itself, and a ROLLBACK without an open
// transaction is an error; hence the autocommit test. The result is dropped because this runs on
// paths that are already failing or must not throw.
void rollback_if_open(Connection& conn) noexcept {
    if (!conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
}

// Creates the tables as they stand before add_rules_text, which adds two columns that the queries
// here name. The text primary key leaves the table its hidden rowid, which the search index refers
// to. The index dictation_newest has the same order as page_rows, so a page can be read without
// sorting. The check on prefs.id holds that table to a single row.
StorageResult<void> create_first_schema(Connection& conn) {
    return conn.execute_batch(
        "CREATE TABLE dictation (\n"
        "    id TEXT PRIMARY KEY NOT NULL,\n"
        "    created_at INTEGER NOT NULL,\n"
        "    raw_text TEXT NOT NULL,\n"
        "    cleaned_text TEXT NOT NULL,\n"
        "    delivered_text TEXT NOT NULL,\n"
        "    app_bundle_id TEXT,\n"
        "    app_name TEXT,\n"
        "    window_title TEXT,\n"
        "    language TEXT,\n"
        "    stt_model TEXT NOT NULL,\n"
        "    stt_backend TEXT NOT NULL,\n"
        "    record_ms INTEGER NOT NULL,\n"
        "    transcribe_ms INTEGER NOT NULL,\n"
        "    cleanup_ms INTEGER NOT NULL,\n"
        "    deliver_ms INTEGER NOT NULL,\n"
        "    delivery TEXT NOT NULL,\n"
        "    delivery_reason TEXT,\n"
        "    cleanup_provider TEXT,\n"
        "    cleanup_error TEXT,\n"
        "    starred INTEGER NOT NULL DEFAULT 0,\n"
        "    saved_note_id TEXT,\n"
        "    search_text TEXT NOT NULL\n"
        ");\n"
        "CREATE INDEX dictation_newest ON dictation (created_at DESC, id DESC);\n"
        "CREATE TABLE prefs (\n"
        "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
        "    retention_days INTEGER\n"
        ");\n");
}

// SQLite accepts a new NOT NULL column only with a default that is not NULL, so rules_text starts
// empty and the UPDATE then fills existing rows from cleaned_text. A second run fails, since the
// column is already there.
StorageResult<void> add_rules_text(Connection& conn) {
    return conn.execute_batch(
        "ALTER TABLE dictation ADD COLUMN rules_text TEXT NOT NULL DEFAULT '';\n"
        "UPDATE dictation SET rules_text = cleaned_text;\n"
        "ALTER TABLE dictation ADD COLUMN guard_reason TEXT;\n");
}

// The index holds only which rows hold each three-character piece of
// search_text (detail=none), case kept as stored (the text is folded
// already). Its rowids are the table's own: the file is never vacuumed,
// which could renumber them; after one the index would need a 'rebuild'.
StorageResult<void> add_search_index(Connection& conn) {
    // The index keeps no copy of the text, so its 'delete' command must be given the old rowid
    // together with the very text that was indexed; other text would leave stale entries behind.
    // For the same reason the update trigger removes the old text before it adds the new one. The
    // closing 'rebuild' takes in rows that were stored before the triggers existed.
    return conn.execute_batch(
        "CREATE VIRTUAL TABLE dictation_trigrams USING fts5(search_text, content='dictation', detail=none, "
        "columnsize=0, tokenize='trigram case_sensitive 1');\n"
        "CREATE TRIGGER dictation_trigrams_insert AFTER INSERT ON dictation BEGIN\n"
        "    INSERT INTO dictation_trigrams (rowid, search_text) VALUES (new.rowid, new.search_text);\n"
        "END;\n"
        "CREATE TRIGGER dictation_trigrams_delete AFTER DELETE ON dictation BEGIN\n"
        "    INSERT INTO dictation_trigrams (dictation_trigrams, rowid, search_text) "
        "VALUES ('delete', old.rowid, old.search_text);\n"
        "END;\n"
        "CREATE TRIGGER dictation_trigrams_update AFTER UPDATE OF search_text ON dictation BEGIN\n"
        "    INSERT INTO dictation_trigrams (dictation_trigrams, rowid, search_text) "
        "VALUES ('delete', old.rowid, old.search_text);\n"
        "    INSERT INTO dictation_trigrams (rowid, search_text) VALUES (new.rowid, new.search_text);\n"
        "END;\n"
        "INSERT INTO dictation_trigrams (dictation_trigrams) VALUES ('rebuild');\n");
}

StorageResult<void> set_current_version(Connection& conn) {
    return conn.execute_batch("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

StorageResult<std::optional<std::uint32_t>> read_retention(Connection& conn) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT retention_days FROM prefs WHERE id = 1"));
    auto found = QV_TRY(first_row<std::optional<std::int64_t>>(
        *stmt, [](const Row& row) { return row.optional_integer(0); }));
    // The outer optional is the row, the inner one its value. No row and a stored NULL both come
    // back as no setting, whereas a stored 0 comes back as 0.
    if (!found || !*found) return std::optional<std::uint32_t>{};
    const std::int64_t days = **found;
    if (days < 0 || days > std::numeric_limits<std::uint32_t>::max()) {
        return fail(StorageError(ConversionFailure{0, ValueType::Integer,
                                                   "out of range integral type conversion attempted"}));
    }
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(days)};
}

// Inserts the single row with id 1 or overwrites its value, so no earlier setup of prefs is
// needed. No value is stored as NULL, which read_retention gives back as no value.
StorageResult<void> write_retention(Connection& conn, std::optional<std::uint32_t> days) {
    Value value = std::monostate{};
    if (days) value = static_cast<std::int64_t>(*days);
    QV_TRY(conn.execute("INSERT INTO prefs (id, retention_days) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET "
                        "retention_days = excluded.retention_days",
                        values(std::move(value))));
    return {};
}

// Gets 16 bytes from SQLite's own random generator, so the connection is the only source needed.
StorageResult<Bytes> random_bytes(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT randomblob(16)"));
    auto found = QV_TRY(first_row<std::optional<Bytes>>(stmt, [](const Row& row) { return row.optional_bytes(0); }));
    if (!found || !*found) return fail(StorageError(InvalidColumnType{0, "randomblob(16)", ValueType::Null}));
    return std::move(**found);
}

// The values are pushed in the order of the placeholders: the first becomes ?1, the twenty-second
// ?22, and a column added to one list must be added at the same place in the other. starred and
// saved_note_id are not named, so a new row starts with 0 and NULL. An id that already exists
// breaks the primary key and fails the insert.
StorageResult<void> insert_row(Connection& conn, const NewRow& r) {
    auto stmt = QV_TRY(conn.prepare_cached(
        "INSERT INTO dictation (id, created_at, raw_text, cleaned_text, delivered_text, app_bundle_id, app_name, "
        "window_title, language, stt_model, stt_backend, record_ms, transcribe_ms, cleanup_ms, deliver_ms, "
        "delivery, delivery_reason, cleanup_provider, cleanup_error, search_text, rules_text, guard_reason) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
        "?22)"));
    std::vector<Value> params;
    params.reserve(22);
    params.emplace_back(r.id);
    params.emplace_back(r.created_at);
    params.emplace_back(r.raw_text);
    params.emplace_back(r.cleaned_text);
    params.emplace_back(r.delivered_text);
    params.push_back(opt(r.app_bundle_id));
    params.push_back(opt(r.app_name));
    params.push_back(opt(r.window_title));
    params.push_back(opt(r.language));
    params.emplace_back(r.stt_model);
    params.emplace_back(r.stt_backend);
    params.emplace_back(static_cast<std::int64_t>(r.record_ms));
    params.emplace_back(static_cast<std::int64_t>(r.transcribe_ms));
    params.emplace_back(static_cast<std::int64_t>(r.cleanup_ms));
    params.emplace_back(static_cast<std::int64_t>(r.deliver_ms));
    params.emplace_back(r.delivery);
    params.push_back(opt(r.delivery_reason));
    params.push_back(opt(r.cleanup_provider));
    params.push_back(opt(r.cleanup_error));
    params.emplace_back(r.search_text);
    params.emplace_back(r.rules_text);
    params.push_back(opt(r.guard_reason));
    QV_TRY_VOID(stmt->bind_all(params));
    QV_TRY(stmt->execute());
    return {};
}

// An unknown id gives an empty optional, not an error.
StorageResult<std::optional<HistoryRow>> get_row(Connection& conn, const std::string& id) {
    auto stmt = QV_TRY(conn.prepare_cached(select_rows() + " WHERE id = ?1"));
    QV_TRY_VOID(stmt->bind_text(1, id));
    return first_row<HistoryRow>(*stmt, decode);
}

namespace {

// How many of the newest rows a search reads one by one before it asks the
// index: a query matching one take in twenty fills a page of 50 from them.
constexpr std::int64_t kNewestWindow = 1024;

// Fills ?2 and ?3, which the paging queries share. SQLite keeps bindings when a statement is
// reset, so the first page binds NULL explicitly; the test "?2 IS NULL" then lets rows through
// without a lower or upper limit.
StorageResult<void> bind_after(Statement& stmt, const std::optional<After>& after) {
    if (after) {
        QV_TRY_VOID(stmt.bind_integer(2, after->created_at));
        QV_TRY_VOID(stmt.bind_text(3, after->id));
    } else {
        QV_TRY_VOID(stmt.bind_null(2));
        QV_TRY_VOID(stmt.bind_null(3));
    }
    return {};
}

}  // namespace

// Returns up to limit rows that come after the given position in newest-first order. Ids break
// ties: after (1000, "B") a row (1000, "A") still follows, but (1000, "C") does not. The pattern
// is a LIKE pattern with backslash as escape. The trigrams must be pieces that a matching text has
// to contain, because the index step cannot find a row that lacks one of them.
StorageResult<std::vector<HistoryRow>> page_rows(Connection& conn, const std::optional<std::string>& pattern,
                                                 const std::optional<After>& after, std::uint32_t limit,
                                                 const std::optional<std::string>& trigrams) {
    if (pattern && trigrams) {
        // The newest rows first: a page they fill is the page. They end at
        // the window's last row, found on the index alone; when fewer rows
        // are left than the window holds, the plain scan below reads them.
        auto last = QV_TRY(conn.prepare_cached(
            "SELECT created_at, id FROM dictation WHERE (?2 IS NULL OR (created_at, id) < (?2, ?3)) "
            "ORDER BY created_at DESC, id DESC LIMIT 1 OFFSET ?5"));
        QV_TRY_VOID(bind_after(*last, after));
        // Skips 1023 rows, so the row returned is the 1024th and last of the window.
        QV_TRY_VOID(last->bind_integer(5, kNewestWindow - 1));
        auto bound = QV_TRY(first_row<After>(*last, [](const Row& row) -> StorageResult<After> {
            After at;
            at.created_at = QV_TRY(row.integer(0));
            at.id = QV_TRY(row.text(1));
            return at;
        }));
        // Without trigrams the call goes straight to the plain scan at the end, so this recursion
        // is one level deep.
        if (!bound) return page_rows(conn, pattern, after, limit, std::nullopt);
        // The window's last row is included by >=, and the position in ?2 and ?3 is excluded by <,
        // so the window covers the same 1024 rows that were counted above.
        auto newest = QV_TRY(conn.prepare_cached(
            select_rows() +
            " WHERE (created_at, id) >= (?5, ?6) AND search_text LIKE ?1 ESCAPE '\\' "
            "AND (?2 IS NULL OR (created_at, id) < (?2, ?3)) ORDER BY created_at DESC, id DESC LIMIT ?4"));
        QV_TRY_VOID(newest->bind(1, pattern));
        QV_TRY_VOID(bind_after(*newest, after));
        QV_TRY_VOID(newest->bind_integer(4, limit));
        QV_TRY_VOID(newest->bind_integer(5, bound->created_at));
        QV_TRY_VOID(newest->bind_text(6, bound->id));
        auto found = QV_TRY(collect<HistoryRow>(*newest, decode));
        // With a limit of 50, fifty matches in the window are the answer, since other matches are
        // older. If there are 12, they are dropped and the index query starts again from the same
        // position and finds them anew, so nothing has to be merged or checked for duplicates.
        if (found.size() >= limit) return found;

        // Otherwise the rows holding every piece, each still checked
        // against the pattern itself.
        auto indexed = QV_TRY(conn.prepare_cached(
            select_rows() +
            " WHERE rowid IN (SELECT rowid FROM dictation_trigrams WHERE dictation_trigrams MATCH ?5) "
            "AND search_text LIKE ?1 ESCAPE '\\' AND (?2 IS NULL OR (created_at, id) < (?2, ?3)) "
            "ORDER BY created_at DESC, id DESC LIMIT ?4"));
        QV_TRY_VOID(indexed->bind(1, pattern));
        QV_TRY_VOID(bind_after(*indexed, after));
        QV_TRY_VOID(indexed->bind_integer(4, limit));
        QV_TRY_VOID(indexed->bind_text(5, *trigrams));
        return collect<HistoryRow>(*indexed, decode);
    }
    // Serves plain listing and patterns without trigrams. A NULL pattern lets each row pass;
    // otherwise the scan follows the newest-first order until the limit is reached.
    auto stmt = QV_TRY(conn.prepare_cached(
        select_rows() +
        " WHERE (?1 IS NULL OR search_text LIKE ?1 ESCAPE '\\') AND (?2 IS NULL OR (created_at, id) < (?2, ?3)) "
        "ORDER BY created_at DESC, id DESC LIMIT ?4"));
    QV_TRY_VOID(stmt->bind(1, pattern));
    QV_TRY_VOID(bind_after(*stmt, after));
    QV_TRY_VOID(stmt->bind_integer(4, limit));
    return collect<HistoryRow>(*stmt, decode);
}

// Builds the index query for a literal search text: "abcd" has characters starting at 0, 1, 2 and
// 3, which gives "abc" AND "bcd", both in quotes. Fewer than three characters hold no trigram, so
// there is no query and page_rows scans instead. The pieces are joined by AND because an index
// with detail=none stores no positions and cannot answer a longer phrase; order and adjacency are
// left to the LIKE test.
std::optional<std::string> trigram_query(std::string_view literal) {
    // Start of each character (UTF-8 lead bytes), and the end.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so they are not counted as a start.
        if ((static_cast<unsigned char>(literal[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.size() < 3) return std::nullopt;
    starts.push_back(literal.size());
    std::string out;
    for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
        if (k > 0) out += " AND ";
        out.push_back('"');
        for (const char c : literal.substr(starts[k], starts[k + 3] - starts[k])) {
            // A quote inside a quoted FTS5 string is written twice.
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out;
}

StorageResult<bool> set_starred(Connection& conn, const std::string& id, bool starred) {
    return changed(conn, "UPDATE dictation SET starred = ?2 WHERE id = ?1",
                   values(id, static_cast<std::int64_t>(starred ? 1 : 0)));
}

// Passing no note stores NULL and so removes the link.
StorageResult<bool> set_saved_note(Connection& conn, const std::string& id, const std::optional<std::string>& note) {
    return changed(conn, "UPDATE dictation SET saved_note_id = ?2 WHERE id = ?1", values(id, opt(note)));
}

StorageResult<std::optional<KeptTexts>> kept_texts(Connection& conn, const std::string& id) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT raw_text, delivered_text FROM dictation WHERE id = ?1"));
    QV_TRY_VOID(stmt->bind_text(1, id));
    return first_row<KeptTexts>(*stmt, [](const Row& row) -> StorageResult<KeptTexts> {
        KeptTexts t;
        t.raw_text = QV_TRY(row.text(0));
        t.delivered_text = QV_TRY(row.text(1));
        return t;
    });
}

// search_text is written in the same statement as the texts, and its update trigger brings the
// index along. raw_text and delivered_text stay as they were.
StorageResult<bool> write_recleaned(Connection& conn, const std::string& id, const Recleaned& t) {
    return changed(conn,
                   "UPDATE dictation SET rules_text = ?2, cleaned_text = ?3, cleanup_provider = ?4, guard_reason = "
                   "?5, cleanup_error = ?6, search_text = ?7 WHERE id = ?1",
                   values(id, t.rules_text, t.cleaned_text, opt(t.cleanup_provider), opt(t.guard_reason),
                          opt(t.cleanup_error), t.search_text));
}

StorageResult<bool> delete_row(Connection& conn, const std::string& id) {
    return changed(conn, "DELETE FROM dictation WHERE id = ?1", values(id));
}

// The delete trigger still runs for the rows, and the index is emptied afterwards. These are two
// statements: they take effect together only inside a transaction of the caller. The count
// returned is that of the table rows.
StorageResult<std::int64_t> delete_all(Connection& conn) {
    const std::int64_t removed = QV_TRY(conn.execute("DELETE FROM dictation"));
    // The deleted rows' pieces would stay in the index's older segments
    // until they merge; emptied, the index keeps none of them.
    QV_TRY_VOID(conn.execute_batch("INSERT INTO dictation_trigrams (dictation_trigrams) VALUES ('delete-all')"));
    return removed;
}

// The cutoff itself is kept: with 1000, a row from 999 goes and one from 1000 stays. Starred rows
// stay whatever their age.
StorageResult<std::int64_t> delete_unstarred_before(Connection& conn, std::int64_t cutoff_ms) {
    return conn.execute("DELETE FROM dictation WHERE created_at < ?1 AND starred = 0", values(cutoff_ms));
}

}  // namespace quorvane_storage::dictation_history
