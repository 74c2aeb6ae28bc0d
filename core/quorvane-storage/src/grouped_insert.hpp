// Many rows written by one statement each group: a group's INSERT names
// every row's values as parameters, so a statement is prepared once
// per shape and each row costs its binding rather than a statement run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::grouped_insert {

// Rows a full group holds.
inline constexpr std::size_t kRowsPerGroup = 32;

// `head` (up to "VALUES"), then `rows` parenthesised lists of `columns`
// parameters, numbered from 1 in row then column order, then `tail` (which
// names no parameter).
std::string statement(std::string_view head, int columns, std::size_t rows, std::string_view tail);

// A statement whose texts and blobs are bound in place for one run: the
// rows outlive it, and its bindings are cleared when it ends, so the cached
// statement keeps no pointer into them.
class InPlace {
public:
    explicit InPlace(Statement& stmt) noexcept : stmt_(stmt) { stmt_.bind_in_place(true); }
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
    ~InPlace() {
        stmt_.reset();
        stmt_.clear_bindings();
        stmt_.bind_in_place(false);
    }

private:
    Statement& stmt_;
};

// Writes `rows` in order: full groups through `grouped`, the rest one by one
// through `single`, each statement from the connection's cache. `bind(stmt,
// row, first)` binds one row's values from parameter `first` on; the rows'
// texts and blobs are bound where they lie, as they stay put until written.
// Answers the rows the statements changed.
template <class Row, class Bind>
StorageResult<std::int64_t> write_counted(Connection& conn, std::span<const Row> rows, const std::string& grouped,
                                          const std::string& single, int columns, Bind bind) {
    std::int64_t changed = 0;
    std::size_t at = 0;
    for (; rows.size() - at >= kRowsPerGroup; at += kRowsPerGroup) {
        auto stmt = QV_TRY(conn.prepare_cached(grouped));
        const InPlace in_place(*stmt);
        for (std::size_t r = 0; r < kRowsPerGroup; ++r) {
            QV_TRY_VOID(bind(*stmt, rows[at + r], static_cast<int>(r) * columns + 1));
        }
        changed += QV_TRY(stmt->execute());
    }
    for (; at < rows.size(); ++at) {
        auto stmt = QV_TRY(conn.prepare_cached(single));
        const InPlace in_place(*stmt);
        QV_TRY_VOID(bind(*stmt, rows[at], 1));
        changed += QV_TRY(stmt->execute());
    }
    return changed;
}

template <class Row, class Bind>
StorageResult<void> write(Connection& conn, std::span<const Row> rows, const std::string& grouped,
                          const std::string& single, int columns, Bind bind) {
    QV_TRY(write_counted(conn, rows, grouped, single, columns, bind));
    return {};
}

}  // namespace quorvane_storage::grouped_insert
