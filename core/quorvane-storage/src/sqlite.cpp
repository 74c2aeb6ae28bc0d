/*
 * Wraps SQLite's C interface in owning types whose calls return a StorageResult holding a value or
 * a StorageError. A statement is prepared on a connection, bound, stepped, and read through a row,
 * whose getters check the stored type before they fetch. Cached statements are moved out of the
 * connection's cache while in use and come back through the CachedStatement destructor, reset and
 * unbound. Failure codes pass through disk_faults as they become errors. A connection empties its
 * cache before it closes its handle, and moved-from objects hold null pointers, so each handle is
 * released once.
 */
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/read_version.hpp"

#include <sqlite3.h>

#include <quorvane_support/utf8.hpp>

#include "gathered_log.hpp"
#include "quorvane_storage/disk_faults.hpp"

namespace quorvane_storage {

using quorvane_support::fail;

namespace {

// The cache stays small, but holds the statements one large write reuses
// (a seeding slice goes through more than 32: the grouped statements are one
// for each group size); one let go is prepared again at its next use.
constexpr std::size_t kCacheCapacity = 128;

// SQLITE_NULL has no case of its own and falls to the default.
ValueType to_value_type(int type) noexcept {
    switch (type) {
        case SQLITE_INTEGER: return ValueType::Integer;
        case SQLITE_FLOAT: return ValueType::Real;
        case SQLITE_TEXT: return ValueType::Text;
        case SQLITE_BLOB: return ValueType::Blob;
        default: return ValueType::Null;
    }
}

// Expects an extended result code, because that is what it compares with the handle's last error.
// The message is copied into the error, since SQLite may overwrite its own buffer at the next
// call.
StorageError failure_of(sqlite3* db, int rc) {
    disk_faults::note(db, rc);
    // The connection's message belongs to its last failed call; when rc is not
    // that call's code (for instance a bind refused before running), use
    // SQLite's text for rc instead.
    if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
        const char* message = sqlite3_errmsg(db);
        return StorageError::sqlite(rc, message ? std::optional<std::string>(message) : std::nullopt);
    }
    return StorageError::sqlite(rc, std::string(sqlite3_errstr(rc)));
}

}  // namespace

// ---------------------------------------------------------------- Row

int Row::width() const noexcept { return sqlite3_column_count(stmt_); }

// SQLite leaves an out-of-range column index undefined, so the bounds are checked here, and the
// typed getters inherit the check through expect().
StorageResult<ValueType> Row::type(int index) const {
    if (index < 0 || index >= width()) return fail(StorageError(InvalidColumnIndex{index}));
    return to_value_type(sqlite3_column_type(stmt_, index));
}

// SQLite can return a null name, for instance when memory runs out; that becomes an empty string.
std::string Row::name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? std::string(name) : std::string();
}

// Refuses SQLite's silent conversions: real() on a column holding the integer 3 fails with
// InvalidColumnType carrying Integer, and does not give 3.0. The stored type is returned so that
// the optional getters can tell NULL from a value without asking again.
StorageResult<ValueType> Row::expect(int index, ValueType wanted, bool null_ok) const {
    auto stored = QV_TRY(type(index));
    if (stored == wanted || (null_ok && stored == ValueType::Null)) return stored;
    return fail(StorageError(InvalidColumnType{index, name(index), stored}));
}

StorageResult<std::int64_t> Row::integer(int index) const {
    QV_TRY(expect(index, ValueType::Integer, false));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

StorageResult<double> Row::real(int index) const {
    QV_TRY(expect(index, ValueType::Real, false));
    return sqlite3_column_double(stmt_, index);
}

StorageResult<std::optional<std::int64_t>> Row::optional_integer(int index) const {
    auto stored = QV_TRY(expect(index, ValueType::Integer, true));
    if (stored == ValueType::Null) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{sqlite3_column_int64(stmt_, index)};
}

// The view points into memory owned by SQLite and dies when the statement is stepped, reset or
// finalised; text() makes a copy that outlives the row.
StorageResult<std::string_view> Row::text_view(int index) const {
    QV_TRY(expect(index, ValueType::Text, false));
    return checked_text(index);
}

// Callers must already have checked that the column holds text, because this does no type check
// itself.
StorageResult<std::string_view> Row::checked_text(int index) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // The size is asked after the text pointer: fetching the text may convert the value to UTF-8,
    // and the count must describe the converted bytes.
    const int size = sqlite3_column_bytes(stmt_, index);
    std::string_view view(data ? data : "", data ? static_cast<std::size_t>(size) : 0);
    // SQLite stores text without checking its encoding, so malformed bytes can come back from a
    // TEXT column.
    if (!quorvane_support::utf8::is_valid(view)) {
        return fail(StorageError(ConversionFailure{index, ValueType::Text, "invalid UTF-8"}));
    }
    return view;
}

// Goes to checked_text() directly because text_view() would refuse a NULL.
StorageResult<std::optional<std::string_view>> Row::optional_text_view(int index) const {
    auto stored = QV_TRY(expect(index, ValueType::Text, true));
    if (stored == ValueType::Null) return std::optional<std::string_view>{};
    auto value = QV_TRY(checked_text(index));
    return std::optional<std::string_view>{value};
}

StorageResult<std::string> Row::text(int index) const {
    auto view = QV_TRY(text_view(index));
    return std::string(view);
}

StorageResult<std::optional<std::string>> Row::optional_text(int index) const {
    auto view = QV_TRY(optional_text_view(index));
    if (!view) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(*view)};
}

StorageResult<std::optional<Bytes>> Row::optional_bytes(int index) const {
    auto stored = QV_TRY(expect(index, ValueType::Blob, true));
    if (stored == ValueType::Null) return std::optional<Bytes>{};
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    // SQLite gives a null pointer for a zero-length blob as well, so NULL is decided by the stored
    // type above, and a null pointer here means present but empty.
    if (data == nullptr || size <= 0) return std::optional<Bytes>{Bytes{}};
    return std::optional<Bytes>{Bytes(data, data + size)};
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_place_(std::exchange(other.in_place_, false)) {}

// The statement already held is finalised before its pointer is overwritten, or it would leak; the
// self-assignment test keeps that from destroying the very statement being moved.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        in_place_ = std::exchange(other.in_place_, false);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// The length is passed, so the text needs no terminating zero. Only the first statement is
// compiled: the pointer to the remaining text is not requested, so "SELECT 1; SELECT 2" prepares
// just the first.
StorageResult<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()),
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(failure_of(conn.handle(), rc));
    }
    if (stmt == nullptr) {
        // Only white space or comments: SQLite prepares nothing.
        return fail(StorageError::sqlite(SQLITE_MISUSE, std::string("the statement is empty")));
    }
    return Statement(conn.handle(), stmt);
}

int Statement::parameter_count() const noexcept { return sqlite3_bind_parameter_count(stmt_); }

StorageResult<void> Statement::check_bind(int rc) {
    if (rc == SQLITE_OK) return {};
    return fail(failure_of(db_, rc));
}

StorageResult<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

StorageResult<void> Statement::bind_integer(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

StorageResult<void> Statement::bind_real(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

// With in_place_ set, SQLite keeps the caller's pointer, so the bytes must stay alive and
// unchanged until the parameter is bound again or the statement is done with. Otherwise SQLite
// takes its own copy during the call.
StorageResult<void> Statement::bind_text(int index, std::string_view value) {
    return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                          in_place_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8));
}

StorageResult<void> Statement::bind_blob(int index, const void* data, std::size_t size) {
    // A zero-length blob is still a BLOB, never NULL.
    static const std::uint8_t empty = 0;
    // A null pointer would bind NULL, and an empty vector's data() may be null, so a zero size
    // points at the static byte instead. Being static, it also stays valid when the bytes are
    // bound in place.
    return check_bind(
        sqlite3_bind_blob64(stmt_, index, size ? data : &empty, size, in_place_ ? SQLITE_STATIC : SQLITE_TRANSIENT));
}

// The variant's alternative picks the SQLite type, so an integer and a double holding the same
// number are stored differently, and monostate becomes NULL.
StorageResult<void> Statement::bind_value(int index, const Value& value) {
    struct Binder {
        Statement& stmt;
        int index;
        StorageResult<void> operator()(std::monostate) { return stmt.bind_null(index); }
        StorageResult<void> operator()(std::int64_t v) { return stmt.bind_integer(index, v); }
        StorageResult<void> operator()(double v) { return stmt.bind_real(index, v); }
        StorageResult<void> operator()(const std::string& v) { return stmt.bind_text(index, v); }
        StorageResult<void> operator()(const Bytes& v) { return stmt.bind_blob(index, v.data(), v.size()); }
    };
    return std::visit(Binder{*this, index}, value);
}

// The count is SQLite's highest parameter number, not the number of places used: "a = ?1 AND (b =
// ?2 OR c = ?2)" expects two values. A mismatch is refused before anything is bound, as an unbound
// parameter would quietly read as NULL.
StorageResult<void> Statement::bind_all(const std::vector<Value>& values) {
    const int expected = parameter_count();
    if (static_cast<std::size_t>(expected) != values.size()) {
        return fail(StorageError(ParameterCountMismatch{static_cast<int>(values.size()), expected}));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Parameters are numbered from 1, so values[0] goes to ?1.
        QV_TRY_VOID(bind_value(static_cast<int>(i) + 1, values[i]));
    }
    return {};
}

// True means a row is ready to read, false that the statement has finished.
StorageResult<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(failure_of(db_, rc));
}

// Runs to the end and discards any rows. The count is that of the connection's latest INSERT,
// UPDATE or DELETE, so after a SELECT or a CREATE TABLE it still reports an earlier statement's
// changes.
StorageResult<std::int64_t> Statement::execute() {
    for (;;) {
        auto more = QV_TRY(step());
        if (!more) break;
    }
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// SQLite's return code here repeats the failure of the last step, which step() has already
// reported. Bindings survive a reset; clear_bindings() removes them.
void Statement::reset() noexcept { sqlite3_reset(stmt_); }
void Statement::clear_bindings() noexcept { sqlite3_clear_bindings(stmt_); }

// ---------------------------------------------------------------- CachedStatement

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), sql_(std::move(other.sql_)), stmt_(std::move(other.stmt_)) {}

// A moved-from object has a null connection and gives nothing back. The connection object must
// outlive this one, since the pointer is used here.
CachedStatement::~CachedStatement() {
    if (conn_ && stmt_) conn_->give_back(std::move(sql_), std::move(stmt_));
}

// ---------------------------------------------------------------- Connection

StorageResult<Connection> Connection::open(const std::string& path) {
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one
    // connection at the same time. NOFOLLOW makes the open fail when the path holds a symbolic
    // link.
    return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                          SQLITE_OPEN_NOFOLLOW);
}

namespace {

// SQLite's count of the memory it holds takes one lock, shared by every
// connection of the process, around each of its allocations and frees: a
// writer and a checkpointer's thread wait on each other for it. Nothing here
// reads the count. Setting it must come before SQLite initialises itself (the
// first connection does that); once it has, the call is refused and the count
// stays on, which changes nothing but the lock.
void leave_memory_uncounted() {
    // The static initialiser makes the call once for the process, even when several threads open
    // their first connections together.
    static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)once;
}

}  // namespace

StorageResult<Connection> Connection::open(const std::string& path, int flags) {
    leave_memory_uncounted();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, gathered_log::vfs_name());
    if (rc != SQLITE_OK) {
        // Extended codes are not switched on yet, so rc may be only the primary code; the extended
        // one is read from the handle so that failure_of() finds it equal and keeps the message.
        StorageError error = db ? failure_of(db, sqlite3_extended_errcode(db))
                                : StorageError::sqlite(rc, std::string(sqlite3_errstr(rc)));
        // SQLite usually hands out a handle even when opening fails, and it must be closed. That
        // comes after the error is built, because the message lives in the handle.
        sqlite3_close_v2(db);
        return fail(std::move(error));
    }
    // From here on, calls return extended codes, which failure_of() relies on: a unique violation
    // returns 2067 rather than 19, matching the handle's code, so its specific message is kept.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

StorageResult<Connection> Connection::open_in_memory() { return open(":memory:"); }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)), memos_(std::move(other.memos_)) {
    // A moved-from container may still hold elements, so both are emptied explicitly.
    other.cache_.clear();
    other.memos_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Releases this connection's own statements and handle first; replacing db_ without that
        // would leak the handle.
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        memos_ = std::move(other.memos_);
        other.cache_.clear();
        other.memos_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

// Can be called repeatedly, as the handle is nulled. If a statement is still out with a caller,
// sqlite3_close_v2 defers the real close until that statement is finalised.
void Connection::close() noexcept {
    memos_.clear();
    cache_.clear();  // statements finalise before the handle closes
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Runs every statement in the text, stopping at the first failure. Those that ran before it keep
// their effect unless the caller's transaction is rolled back.
StorageResult<void> Connection::execute_batch(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::optional<std::string> text;
    if (message) text = std::string(message);
    // The message was allocated by SQLite, so it is copied first and then released with SQLite's
    // own free, which accepts null.
    sqlite3_free(message);
    const int code = sqlite3_extended_errcode(db_) ? sqlite3_extended_errcode(db_) : rc;
    disk_faults::note(db_, code);
    return fail(StorageError::sqlite(code, std::move(text)));
}

StorageResult<std::int64_t> Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    auto stmt = QV_TRY(Statement::prepare(*this, sql));
    QV_TRY_VOID(stmt.bind_all(params));
    return stmt.execute();
}

StorageResult<std::int64_t> Connection::execute_cached(std::string_view sql, const std::vector<Value>& params) {
    auto stmt = QV_TRY(prepare_cached(sql));
    QV_TRY_VOID(stmt->bind_all(params));
    return stmt->execute();
}

// A hit is moved out of the cache, so asking for the same SQL while it is in use prepares a second
// statement instead of disturbing the first. When both come back, the later one replaces the
// earlier.
StorageResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    std::string key(sql);
    if (auto found = cache_.find(key); found != cache_.end()) {
        Statement stmt = std::move(found->second);
        cache_.erase(found);
        return CachedStatement(*this, std::move(key), std::move(stmt));
    }
    auto stmt = QV_TRY(Statement::prepare(*this, sql));
    return CachedStatement(*this, std::move(key), std::move(stmt));
}

void Connection::give_back(std::string sql, Statement stmt) noexcept {
    // The connection was closed or moved from while the statement was out; it is then finalised as
    // the parameter goes out of scope.
    if (db_ == nullptr) return;
    // An unreset statement could keep a read transaction open from inside the cache. Bindings are
    // cleared after the reset so that no old values or caller pointers remain.
    stmt.reset();
    stmt.clear_bindings();
    // Evicts whatever comes first in the container's order, regardless of age or use. At 128
    // entries one goes before the insertion, so the cache never exceeds its capacity.
    if (cache_.size() >= kCacheCapacity) cache_.erase(cache_.begin());
    cache_.insert_or_assign(std::move(sql), std::move(stmt));
}

bool Connection::is_autocommit() const noexcept { return sqlite3_get_autocommit(db_) != 0; }

std::int64_t Connection::last_insert_rowid() const noexcept { return sqlite3_last_insert_rowid(db_); }

StorageError Connection::error(int rc) const { return failure_of(db_, rc); }

// Gives a version only inside an explicit transaction that has read but not written; in autocommit
// mode, in a write transaction or on failure it gives nullopt.
std::optional<std::uint32_t> read_version(Connection& conn) {
    sqlite3* db = conn.handle();
    if (db == nullptr || conn.is_autocommit()) return std::nullopt;
    // A plain BEGIN takes no snapshot until the first read, so a small query starts one. The open
    // transaction keeps it after the query is finalised, and a schema without rows serves just as
    // well.
    if (sqlite3_txn_state(db, "main") == SQLITE_TXN_NONE) {
        auto begun = Statement::prepare(conn, "SELECT 1 FROM \"sqlite_schema\" LIMIT 1");
        if (!begun || !begun->step()) return std::nullopt;
    }
    unsigned version = 0;
    if (sqlite3_txn_state(db, "main") != SQLITE_TXN_READ ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return std::nullopt;
    return version;
}

}  // namespace quorvane_storage
