/*
 * Settles the rows of backup_carried_deletion against the records the notebook holds now.
 * live_records gathers the present ids as pairs of kind code and canonical id, and
 * resolve_carried_deletions looks each row up in that set: a match removes the row, anything else
 * marks it gone. Ids from both sides pass through canonical_id, so they are compared in one
 * spelling.
 */
#include "quorvane_sync/backup_carried_deletions.hpp"

#include "quorvane_storage/backup_carried_rows.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sync_tables.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_sync::backup {

namespace {

namespace rows = quorvane_storage::backup_carried_rows;

// The code keeps the kinds apart: a note and a category sharing an id are the separate entries (1,
// id) and (2, id).
constexpr std::int64_t kCarriedNoteCode = 1;
constexpr std::int64_t kCarriedCategoryCode = 2;

}  // namespace

std::optional<std::string> canonical_id(const quorvane_storage::Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return std::nullopt;
    const auto parsed = quorvane_storage::domain::Uuid::parse(quorvane_support::utf8::sanitize(*text));
    if (!parsed) return std::nullopt;
    return parsed->text();
}

quorvane_support::Result<std::set<std::pair<std::int64_t, std::string>>, SyncError> live_records(
    quorvane_storage::Connection& conn) {
    std::set<std::pair<std::int64_t, std::string>> live;
    for (const auto& id : QV_TRY(rows::entry_ids(conn))) {
        if (auto canonical = canonical_id(id)) live.emplace(kCarriedNoteCode, std::move(*canonical));
    }
    for (const auto& id : QV_TRY(rows::category_ids(conn))) {
        if (auto canonical = canonical_id(id)) live.emplace(kCarriedCategoryCode, std::move(*canonical));
    }
    return live;
}

quorvane_support::Result<void, SyncError> resolve_carried_deletions(quorvane_storage::Connection& conn) {
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_carried_deletion"))) return {};
    const auto live = QV_TRY(live_records(conn));
    for (const auto& row : QV_TRY(rows::rows(conn))) {
        const auto* code = std::get_if<std::int64_t>(&row.doc_type);
        const auto id = canonical_id(row.record_id);
        // A row whose doc_type is not an integer, or whose id is not a UUID, matches nothing and
        // is marked gone.
        const bool still_live = code && id && live.contains({*code, *id});
        if (still_live) {
            QV_TRY_VOID(rows::remove(conn, row.rowid));
        } else {
            QV_TRY_VOID(rows::mark_gone(conn, row.rowid));
        }
    }
    return {};
}

}  // namespace quorvane_sync::backup
