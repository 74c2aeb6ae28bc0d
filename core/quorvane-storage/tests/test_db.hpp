// Shared test helpers: a temporary folder and prepared notebook connections.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::testing {

// Gives tests a temporary folder that removes itself, notebook connections opened through
// setup::open, and short ways to run SQL and build entries. A test usually opens a connection on a
// TempDir path or in memory, fills it with note and put, and compares what comes back by number,
// since number_of undoes id_of. put writes the row with its own INSERT instead of going through
// the repository's write functions. Declare a TempDir before the connections that use it, so that
// they close before the folder is removed.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-storage-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failure there and does not throw for it out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline Connection open_prepared(const std::string& path, setup::Role role = setup::Role::Writer) {
    auto conn = setup::open(path, role);
    if (!conn) ADD_FAILURE() << conn.error().to_string();
    return std::move(conn).value();
}

inline Connection memory_notebook() { return open_prepared(":memory:"); }

// The first column of the first row of `sql`, as text ("NULL" for NULL).
inline std::string scalar(Connection& conn, const std::string& sql) {
    // Failures come back as text, so a comparison in a test shows the cause in its message.
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt) return "error: " + stmt.error().to_string();
    auto row = stmt->step();
    if (!row) return "error: " + row.error().to_string();
    if (!*row) return "no row";
    // The type is read before sqlite3_column_text, which may convert the value. It also keeps NULL
    // apart from an empty text, which gives "".
    auto type = stmt->row().type(0);
    if (type && *type == ValueType::Null) return "NULL";
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
    return text ? text : "";
}

inline void exec(Connection& conn, const std::string& sql) {
    auto done = conn.execute_batch(sql);
    // ASSERT_TRUE returns from this helper only, so the calling test goes on after a failed batch.
    ASSERT_TRUE(done) << sql << ": " << done.error().to_string();
}

}  // namespace quorvane_storage::testing

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"

namespace quorvane_storage::testing {

// Writes the entry's 18 columns as the repository stores them.
inline void put(Connection& conn, const repository::Entry& e) {
    using domain::encode_timestamp;
    auto opt_id = [](const std::optional<domain::Uuid>& id) -> Value {
        return id ? Value(id->text()) : Value(std::monostate{});
    };
    auto opt_time = [](const std::optional<domain::Timestamp>& t) -> Value {
        return t ? Value(encode_timestamp(*t).value()) : Value(std::monostate{});
    };
    auto blob = domain::encode_embedding(e.embedding);
    // The INSERT names no columns, so the order of these pushes must match the table's column
    // order exactly.
    std::vector<Value> v;
    v.emplace_back(e.id.text());
    v.emplace_back(static_cast<std::int64_t>(e.kind));
    v.emplace_back(e.text);
    v.push_back(opt_id(e.categoryID));
    v.push_back(opt_time(e.dueDate));
    v.emplace_back(std::int64_t{e.done});
    v.emplace_back(encode_timestamp(e.createdAt).value());
    v.emplace_back(encode_timestamp(e.updatedAt).value());
    // Without an encoded blob the column is NULL, while the dimension stored two columns on is
    // still the vector's size.
    v.push_back(blob ? Value(*blob) : Value(std::monostate{}));
    v.emplace_back(e.embeddingModelVersion);
    v.emplace_back(static_cast<std::int64_t>(e.embedding.size()));
    v.emplace_back(std::int64_t{e.hasTime});
    v.emplace_back(std::int64_t{e.isPinned});
    v.emplace_back(std::int64_t{e.isLocked});
    v.push_back(opt_id(e.sourceRecordingID));
    v.emplace_back(std::int64_t{e.alarmEnabled});
    v.push_back(opt_time(e.alarmDate));
    v.push_back(opt_time(e.completedAt));
    // A row that collides on a unique key is replaced, so putting the same entry again does not
    // fail.
    auto r = conn.execute("INSERT OR REPLACE INTO \"entry\" VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)", v);
    ASSERT_TRUE(r) << r.error().to_string();
}

// A canonical id made from a number, so that id order follows the number.
inline domain::Uuid id_of(unsigned n) {
    char text[40];
    // Padding to twelve digits makes text order follow the numbers: 9 ends in 009 and 10 in 010.
    // The fixed part is 24 characters long, which is where number_of starts reading.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012u", n);
    return *domain::Uuid::parse(text);
}

// The number an id of id_of was made from.
inline unsigned number_of(const domain::Uuid& id) { return static_cast<unsigned>(std::stoul(id.text().substr(24))); }

// The numbers of the ids of `items` (entries, rows: anything with an `id`), in order.
template <class T>
std::vector<unsigned> numbers(const std::vector<T>& items) {
    std::vector<unsigned> out;
    for (const auto& item : items) out.push_back(number_of(item.id));
    return out;
}

// Minutes after 2026-01-01 00:00 UTC.
inline domain::Timestamp minute(std::int64_t m) {
    // For example, minute(1440) is 2026-01-02 00:00, and a negative count falls in 2025.
    return domain::Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}} + std::chrono::minutes{m};
}

inline repository::Entry note(unsigned n, std::int64_t created_minute, std::string text = "note") {
    return repository::Entry::make(id_of(n), std::move(text), minute(created_minute));
}

}  // namespace quorvane_storage::testing
