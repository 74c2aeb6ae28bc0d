#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "entry_columns.hpp"
#include "quorvane_storage/repository_bulk.hpp"

namespace quorvane_storage::repository {

namespace {

// Columns of "entry" are numbered from 1 in table order, as bind_entry binds
// them. Each kind of update names the columns a row must already hold and
// the columns it writes (every other but "id"): the indexes on the columns
// it leaves are not rewritten.
struct InPlaceColumns {
    std::vector<int> held;
    std::vector<int> written;
};

const InPlaceColumns& columns_of(InPlace kind) {
    // The creation time, on which the largest indexes lie, and the category,
    // the other column of the index by category; "updatedAt" is written, its
    // index follows every edit. Kind, due date and completion place a row
    // only in the small indexes of dated notes.
    static const InPlaceColumns same_category{{4, 7}, {2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    // The creation time alone.
    static const InPlaceColumns same_creation{{7}, {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    return kind == InPlace::SameCategory ? same_category : same_creation;
}

constexpr int kEntryColumnCount = 18;

std::string in_place_column_name(int column) {
    std::string_view names = ENTRY_COLUMN_NAMES;
    std::size_t at = 0;
    for (int c = 1; c < column; ++c) at = names.find(',', at) + 1;
    return std::string(names.substr(at, names.find(',', at) - at));
}

std::string given_column(int column) { return "v.column" + std::to_string(column); }

std::string in_place_row_value(const std::vector<int>& columns, bool stored) {
    std::string out = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += ',';
        out += stored ? "\"entry\"." + in_place_column_name(columns[i]) : given_column(columns[i]);
    }
    return out + ')';
}

// `rows` entries' values as a VALUES list, then the update of the rows that
// match one by id and held columns and differ from it in the written ones.
std::string in_place_update_rows(const InPlaceColumns& columns, std::size_t rows) {
    std::string out = "UPDATE \"entry\" SET ";
    for (std::size_t i = 0; i < columns.written.size(); ++i) {
        if (i > 0) out += ", ";
        out += in_place_column_name(columns.written[i]) + " = " + given_column(columns.written[i]);
    }
    out += " FROM (VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        out += r > 0 ? ",(" : "(";
        for (int c = 0; c < kEntryColumnCount; ++c) out += c > 0 ? ",?" : "?";
        out += ')';
    }
    out += ") AS v WHERE \"entry\".\"id\" = v.column1 AND " + in_place_row_value(columns.held, true) + " IS " +
           in_place_row_value(columns.held, false) + " AND " + in_place_row_value(columns.written, true) +
           " IS NOT " + in_place_row_value(columns.written, false) + " RETURNING \"entry\".\"id\"";
    return out;
}

constexpr std::string_view kForgetTrashedCopy = "DELETE FROM \"deleted_entry\" WHERE \"id\" = ?1";

// Rows one statement updates, as many as the upsert's groups hold.
constexpr std::size_t kUpdatedPerGroup = 64;

}  // namespace

StorageResult<std::vector<std::string>> update_in_place_grouped(Connection& conn, std::span<const Entry* const> entries,
                                                                InPlace kind) {
    static const std::string same_category = in_place_update_rows(columns_of(InPlace::SameCategory), kUpdatedPerGroup);
    static const std::string same_creation = in_place_update_rows(columns_of(InPlace::SameCreation), kUpdatedPerGroup);
    std::vector<std::string> written;
    for (std::size_t at = 0; at < entries.size(); at += kUpdatedPerGroup) {
        const auto group = entries.subspan(at, std::min(kUpdatedPerGroup, entries.size() - at));
        auto update = QV_TRY(conn.prepare_cached(kind == InPlace::SameCategory ? same_category : same_creation));
        for (std::size_t r = 0; r < kUpdatedPerGroup; ++r) {
            const int first = static_cast<int>(r) * kEntryColumnCount + 1;
            // A shorter last group leaves the other places NULL: a row of
            // NULL matches no id.
            if (r < group.size()) {
                QV_TRY_VOID(bind_entry(*update, *group[r], first));
            } else {
                QV_TRY_VOID(update->bind_null(first));
            }
        }
        while (QV_TRY(update->step())) written.push_back(QV_TRY(update->row().text(0)));
    }
    // As the upsert of each would: no trashed copy stays beside a live row.
    auto forget = QV_TRY(conn.prepare_cached(kForgetTrashedCopy));
    for (const auto& id : written) {
        forget->reset();
        QV_TRY_VOID(forget->bind(1, id));
        QV_TRY(forget->execute());
    }
    return written;
}

}  // namespace quorvane_storage::repository
