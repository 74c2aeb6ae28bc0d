/*
 * Folds the contents of a database's ordinary tables into one 64-bit number, so that two states
 * can be compared without keeping either. Table names are listed first, in name order and without
 * SQLite's own tables or virtual ones; then the rows of one table after another go through a
 * single running Digest. The result depends on order, so the same values met in another sequence
 * give another number.
 */
#include "quorvane_storage/content_digest.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace quorvane_storage {

namespace {

// FNV-1a, 64 bits.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }
    // Hashes the value's bytes as they lie in memory, so the result follows the machine's byte
    // order.
    template <class T>
    void add_value(T v) {
        add(&v, sizeof v);
    }
};

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace

StorageResult<std::uint64_t> content_digest(Connection& conn) {
    std::vector<std::string> tables;
    {
        auto listed = QV_TRY(Statement::prepare(
            conn,
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name"));
        while (QV_TRY(listed.step())) tables.push_back(QV_TRY(listed.row().text(0)));
    }
    Digest digest;
    for (const auto& table : tables) {
        // The extra byte is the string's terminating zero, which marks where the name ends.
        digest.add(table.data(), table.size() + 1);
        auto rows = QV_TRY(Statement::prepare(conn, "SELECT * FROM " + quoted(table)));
        sqlite3_stmt* stmt = rows.handle();
        while (QV_TRY(rows.step())) {
            const int width = sqlite3_column_count(stmt);
            for (int i = 0; i < width; ++i) {
                const int type = sqlite3_column_type(stmt, i);
                // The type goes in ahead of the value, so a NULL still leaves a trace and integer
                // 1 differs from text '1'.
                digest.add_value(static_cast<unsigned char>(type));
                switch (type) {
                    case SQLITE_INTEGER: digest.add_value(sqlite3_column_int64(stmt, i)); break;
                    case SQLITE_FLOAT: digest.add_value(sqlite3_column_double(stmt, i)); break;
                    case SQLITE_NULL: break;
                    default: {
                        const void* bytes = sqlite3_column_blob(stmt, i);
                        const int size = sqlite3_column_bytes(stmt, i);
                        // The length keeps neighbours apart: 'ab','c' and 'a','bc' hash
                        // differently.
                        digest.add_value(size);
                        if (size > 0) digest.add(bytes, static_cast<std::size_t>(size));
                    }
                }
            }
        }
    }
    return digest.value;
}

}  // namespace quorvane_storage
