// Shared test helpers: a temporary folder and prepared notebook connections.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-storage-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline Connection open_prepared(const std::string& path, setup::Role role = setup::Role::Writer) {
    auto conn = setup::open(path, role, nullptr);
    if (!conn) ADD_FAILURE() << conn.error().to_string();
    return std::move(conn).value();
}

inline Connection memory_notebook() { return open_prepared(":memory:"); }

// The first column of the first row of `sql`, as text ("NULL" for NULL).
inline std::string scalar(Connection& conn, const std::string& sql) {
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt) return "error: " + stmt.error().to_string();
    auto row = stmt->step();
    if (!row) return "error: " + row.error().to_string();
    if (!*row) return "no row";
    auto type = stmt->row().type(0);
    if (type && *type == ValueType::Null) return "NULL";
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
    return text ? text : "";
}

inline void exec(Connection& conn, const std::string& sql) {
    auto done = conn.execute_batch(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().to_string();
}

}  // namespace quorvane_storage::testing
