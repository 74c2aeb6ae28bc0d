// Thin owners of SQLite handles: a connection (with a small statement cache),
// a prepared statement with typed binding, and a view of one result row whose
// column reads report the storage error of the column.
//
// Every notebook connection is opened and prepared by its owner (see
// setup.hpp); storage operations take it as their first argument and are used
// from one thread at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <quorvane_support/result.hpp>

#include "quorvane_storage/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane_storage {

template <class T>
using StorageResult = quorvane_support::Result<T, StorageError>;

using Bytes = std::vector<std::uint8_t>;

// A value bound to a statement parameter: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

// A list of values to bind, built one by one: g++ 12 warns falsely about
// variants in initializer lists.
template <class... V>
std::vector<Value> values(V&&... v) {
    std::vector<Value> out;
    out.reserve(sizeof...(v));
    (out.emplace_back(std::forward<V>(v)), ...);
    return out;
}

class Connection;

// One result row of a statement that has just stepped onto a row. Valid until
// the statement steps again, is reset or is destroyed.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}

    int width() const noexcept;
    // The storage class at `index`; an invalid index error beyond the width.
    StorageResult<ValueType> type(int index) const;
    std::string name(int index) const;

    StorageResult<std::int64_t> integer(int index) const;
    StorageResult<double> real(int index) const;
    StorageResult<std::string> text(int index) const;  // valid UTF-8 TEXT only
    StorageResult<std::optional<std::string>> optional_text(int index) const;
    // The same without a copy, for text read where it lies (an id or a time
    // parsed on the spot): valid until the row is.
    StorageResult<std::string_view> text_view(int index) const;
    StorageResult<std::optional<std::string_view>> optional_text_view(int index) const;
    StorageResult<std::optional<std::int64_t>> optional_integer(int index) const;
    StorageResult<std::optional<Bytes>> optional_bytes(int index) const;  // BLOB or NULL

    sqlite3_stmt* handle() const noexcept { return stmt_; }

private:
    StorageResult<ValueType> expect(int index, ValueType wanted, bool null_ok) const;
    // The TEXT at `index`, its type already checked, if it is valid UTF-8.
    StorageResult<std::string_view> checked_text(int index) const;
    sqlite3_stmt* stmt_;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    static StorageResult<Statement> prepare(Connection& conn, std::string_view sql);

    int parameter_count() const noexcept;

    // Parameters are numbered from 1, as in SQLite.
    StorageResult<void> bind_null(int index);
    StorageResult<void> bind_integer(int index, std::int64_t value);
    StorageResult<void> bind_real(int index, double value);
    StorageResult<void> bind_text(int index, std::string_view value);
    StorageResult<void> bind_blob(int index, const void* data, std::size_t size);
    StorageResult<void> bind_value(int index, const Value& value);

    template <std::integral I>
    StorageResult<void> bind(int index, I value) { return bind_integer(index, static_cast<std::int64_t>(value)); }
    StorageResult<void> bind(int index, double value) { return bind_real(index, value); }
    StorageResult<void> bind(int index, std::string_view value) { return bind_text(index, value); }
    StorageResult<void> bind(int index, const char* value) { return bind_text(index, value); }
    StorageResult<void> bind(int index, const std::string& value) { return bind_text(index, value); }
    StorageResult<void> bind(int index, std::nullopt_t) { return bind_null(index); }
    StorageResult<void> bind(int index, const Bytes& value) { return bind_blob(index, value.data(), value.size()); }
    template <class T>
    StorageResult<void> bind(int index, const std::optional<T>& value) {
        if (!value) return bind_null(index);
        return bind(index, *value);
    }

    // Binds every value in order; a count that differs from the statement's
    // parameter count is a parameter count mismatch and binds nothing.
    StorageResult<void> bind_all(const std::vector<Value>& values);

    // Steps once: true when a row is ready (read it with row()), false when done.
    StorageResult<bool> step();
    Row row() const noexcept { return Row(stmt_); }

    // Runs to completion, ignoring rows; answers the rows changed.
    StorageResult<std::int64_t> execute();

    // Ready to run again; bindings are kept unless cleared.
    void reset() noexcept;
    void clear_bindings() noexcept;

    // While on, texts and blobs are bound where they lie rather than copied:
    // the caller keeps each one alive and unchanged until the statement has
    // run and its bindings are cleared.
    void bind_in_place(bool on) noexcept { in_place_ = on; }

    sqlite3_stmt* handle() const noexcept { return stmt_; }
    explicit operator bool() const noexcept { return stmt_ != nullptr; }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}
    StorageResult<void> check_bind(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool in_place_ = false;
};

// A statement borrowed from the connection's cache; going out of scope resets
// it and hands it back.
class CachedStatement {
public:
    CachedStatement(Connection& conn, std::string sql, Statement stmt) noexcept
        : conn_(&conn), sql_(std::move(sql)), stmt_(std::move(stmt)) {}
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement& operator*() noexcept { return stmt_; }
    Statement* operator->() noexcept { return &stmt_; }

private:
    Connection* conn_;
    std::string sql_;
    Statement stmt_;
};

class Connection {
public:
    // Read-write, created when missing, one thread at a time; a path that
    // goes through a symbolic link is refused, never followed.
    static StorageResult<Connection> open(const std::string& path);
    static StorageResult<Connection> open(const std::string& path, int flags);
    static StorageResult<Connection> open_in_memory();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const noexcept { return db_; }

    // Runs one or more statements with no parameters (sqlite3_exec).
    StorageResult<void> execute_batch(const std::string& sql);

    // Prepares, binds in order and runs one statement; answers the rows changed.
    StorageResult<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {});

    // The statement from the cache, prepared on first use.
    StorageResult<CachedStatement> prepare_cached(std::string_view sql);
    // As execute, through the cache: for the statements every write runs.
    StorageResult<std::int64_t> execute_cached(std::string_view sql, const std::vector<Value>& params = {});

    bool is_autocommit() const noexcept;
    std::int64_t last_insert_rowid() const noexcept;

    // The connection's current error as a storage error, for the result code rc.
    StorageError error(int rc) const;

    // A memo of derived data kept with this connection (one per type T, made
    // on first use, dropped when the connection closes). Whoever fills it
    // decides when it is stale.
    template <class T>
    T& memo() {
        auto& slot = memos_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *std::static_pointer_cast<T>(slot);
    }

private:
    friend class CachedStatement;
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    void give_back(std::string sql, Statement stmt) noexcept;
    void close() noexcept;

    sqlite3* db_ = nullptr;
    // Idle statements by their SQL; a borrowed one is absent until handed back.
    std::unordered_map<std::string, Statement> cache_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> memos_;
};

// Steps through every row, mapping each with `map` (Row -> StorageResult<T>);
// the first error ends the read and no partial list is returned.
template <class T, class Map>
StorageResult<std::vector<T>> collect(Statement& stmt, Map&& map) {
    std::vector<T> out;
    for (;;) {
        auto more = stmt.step();
        if (!more) return quorvane_support::fail(std::move(more).error());
        if (!*more) break;
        auto value = map(stmt.row());
        if (!value) return quorvane_support::fail(std::move(value).error());
        out.push_back(std::move(value).value());
    }
    return out;
}

// The first row mapped with `map`, or none when there is no row.
template <class T, class Map>
StorageResult<std::optional<T>> first_row(Statement& stmt, Map&& map) {
    auto more = stmt.step();
    if (!more) return quorvane_support::fail(std::move(more).error());
    if (!*more) return std::optional<T>{};
    auto value = map(stmt.row());
    if (!value) return quorvane_support::fail(std::move(value).error());
    return std::optional<T>{std::move(value).value()};
}

}  // namespace quorvane_storage
