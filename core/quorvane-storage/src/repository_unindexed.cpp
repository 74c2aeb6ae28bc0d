#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "entry_columns.hpp"
#include "quorvane_storage/repository_bulk.hpp"

namespace quorvane_storage::repository {

namespace {

// The columns of "entry" (numbered from 1 in table order, as bind_entry
// binds them) that decide where a row lies in the table's indexes, "id"
// aside, and the columns the update writes: the rest but "updatedAt", whose
// index follows every edit anyway.
constexpr int kIndexed[] = {2, 4, 5, 6, 7};
constexpr int kWritten[] = {3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr int kEntryColumnCount = 18;

std::string unindexed_column_name(int column) {
    std::string_view names = ENTRY_COLUMN_NAMES;
    std::size_t at = 0;
    for (int c = 1; c < column; ++c) at = names.find(',', at) + 1;
    return std::string(names.substr(at, names.find(',', at) - at));
}

std::string given_column(int column) { return "v.column" + std::to_string(column); }

template <std::size_t N>
std::string unindexed_row_value(const int (&columns)[N], bool stored) {
    std::string out = "(";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += ',';
        out += stored ? "\"entry\"." + unindexed_column_name(columns[i]) : given_column(columns[i]);
    }
    return out + ')';
}

// `rows` entries' values as a VALUES list, then the update of the rows that
// match one by id and indexed columns and differ from it elsewhere.
std::string unindexed_update_rows(std::size_t rows) {
    std::string out = "UPDATE \"entry\" SET ";
    for (std::size_t i = 0; i < std::size(kWritten); ++i) {
        if (i > 0) out += ", ";
        out += unindexed_column_name(kWritten[i]) + " = " + given_column(kWritten[i]);
    }
    out += " FROM (VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        out += r > 0 ? ",(" : "(";
        for (int c = 0; c < kEntryColumnCount; ++c) out += c > 0 ? ",?" : "?";
        out += ')';
    }
    out += ") AS v WHERE \"entry\".\"id\" = v.column1 AND " + unindexed_row_value(kIndexed, true) + " IS " +
           unindexed_row_value(kIndexed, false) + " AND " + unindexed_row_value(kWritten, true) + " IS NOT " + unindexed_row_value(kWritten, false);
    return out;
}

// Rows one statement updates, as many as the upsert's groups hold.
constexpr std::size_t kUpdatedPerGroup = 64;

}  // namespace

StorageResult<void> update_unindexed_grouped(Connection& conn, std::span<const Entry* const> entries) {
    static const std::string full = unindexed_update_rows(kUpdatedPerGroup);
    for (std::size_t at = 0; at < entries.size(); at += kUpdatedPerGroup) {
        const auto group = entries.subspan(at, std::min(kUpdatedPerGroup, entries.size() - at));
        std::optional<CachedStatement> cached;
        std::optional<Statement> own;
        Statement* update = nullptr;
        if (group.size() == kUpdatedPerGroup) {
            cached.emplace(QV_TRY(conn.prepare_cached(full)));
            update = &**cached;
        } else {
            own.emplace(QV_TRY(Statement::prepare(conn, unindexed_update_rows(group.size()))));
            update = &*own;
        }
        for (std::size_t r = 0; r < group.size(); ++r) {
            QV_TRY_VOID(bind_entry(*update, *group[r], static_cast<int>(r) * kEntryColumnCount + 1));
        }
        QV_TRY(update->execute());
    }
    return {};
}

}  // namespace quorvane_storage::repository
