/*
 * Copies column values out of SQLite's statement buffers, so that what `read` answers outlives the
 * statement's next step or its end.
 */
#include "raw_column.hpp"

#include <sqlite3.h>

namespace quorvane_storage::raw_column {

Value read(const Row& row, int index) {
    sqlite3_stmt* stmt = row.handle();
    // The type is asked before any value is fetched, since SQLite leaves it undefined once a fetch
    // has converted the value.
    switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER: return Value{static_cast<std::int64_t>(sqlite3_column_int64(stmt, index))};
        case SQLITE_FLOAT: return Value{sqlite3_column_double(stmt, index)};
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            // Asked after the text, so the count is of the UTF-8 bytes just fetched; embedded zero
            // bytes are kept.
            const int size = sqlite3_column_bytes(stmt, index);
            return Value{text ? std::string(text, static_cast<std::size_t>(size)) : std::string()};
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
            const int size = sqlite3_column_bytes(stmt, index);
            // SQLite answers a zero-length blob with a null pointer; it stays an empty blob,
            // distinct from NULL.
            if (data == nullptr || size <= 0) return Value{Bytes{}};
            return Value{Bytes(data, data + size)};
        }
        default: return Value{};
    }
}

StorageResult<Bytes> blob(const Row& row, int index) {
    auto value = QV_TRY(row.optional_bytes(index));
    if (!value) return quorvane_support::fail(StorageError(InvalidColumnType{index, row.name(index), ValueType::Null}));
    return std::move(*value);
}

StorageResult<std::optional<Value>> single(Connection& conn, std::string_view sql, const std::vector<Value>& params) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    QV_TRY_VOID(stmt.bind_all(params));
    // A row holding NULL still answers a Value; only a missing row answers none.
    return first_row<Value>(stmt, [](const Row& row) -> StorageResult<Value> { return read(row, 0); });
}

}  // namespace quorvane_storage::raw_column
