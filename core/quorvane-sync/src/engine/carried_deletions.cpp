/*
 * Keeps the backup_carried_deletion table, which holds records whose deletion may still matter
 * outside the sync metadata. carry_deletions fills it from the metadata rows,
 * resolve_carried_deletions settles its rows against the notes and categories that exist now, and
 * the two waiting functions read what is left. All of them compare records by type code and
 * canonical id, so differently spelled ids still meet. Apart from carry_deletions, which creates
 * the table when needed, they treat a missing table as nothing carried.
 */
#include "quorvane_sync/engine/carried_deletions.hpp"

#include <span>

#include "quorvane_storage/sync/backup_carried_rows.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_sync::backup {

namespace {

namespace rows = quorvane_storage::backup_carried_rows;

// These codes are compared directly with the doc_type of metadata and carried rows, so they must
// stay equal to the stored codes.
constexpr std::int64_t kCarriedNoteCode = 1;
constexpr std::int64_t kCarriedCategoryCode = 2;
constexpr std::size_t kCarriedStampBytes = 24;

// A stored stamp: none for NULL, the stamp for 24 bytes; a blob of another
// length or a value of another type does not read (the outer none).
std::optional<std::optional<Stamp>> carried_stamp_of(const quorvane_storage::Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::optional<Stamp>{};
    const auto* blob = std::get_if<quorvane_storage::Bytes>(&value);
    if (!blob || blob->size() != kCarriedStampBytes) return std::nullopt;
    // The fixed-size span needs exactly this many bytes, which the length check above guarantees.
    return std::optional<Stamp>{Stamp::from_bytes(std::span<const std::uint8_t, kCarriedStampBytes>(blob->data(), kCarriedStampBytes))};
}

// Some register slot is filled and, when the record has a delete stamp, one
// filled slot is newer than it. Versions that do not decode supersede nothing.
bool carried_write_supersedes(std::int64_t code, const quorvane_storage::Value& versions,
                              const std::optional<Stamp>& deleted) {
    const auto* blob = std::get_if<quorvane_storage::Bytes>(&versions);
    if (!blob) return false;
    const auto slots = store::meta::decode_versions(DocType::from_code(static_cast<std::uint8_t>(code)), *blob);
    if (!slots) return false;
    for (const auto& slot : *slots) {
        // The comparison is strict: with slots stamped 5 and 9, a delete at 7 is superseded by the
        // 9, but a delete at 9 is not.
        if (slot && (!deleted || slot->stamp > *deleted)) return true;
    }
    return false;
}

// A code that is not an integer or an id that does not parse counts as not live, so
// resolve_carried_deletions marks such a row gone instead of removing it.
bool carried_is_live(const std::set<std::pair<std::int64_t, std::string>>& live, const quorvane_storage::Value& code,
                     const quorvane_storage::Value& record) {
    const auto* number = std::get_if<std::int64_t>(&code);
    const auto id = canonical_id(record);
    return number && id && live.contains({*number, *id});
}

}  // namespace

// Parsing and writing the id out again gives one spelling per id, which the set lookups rely on.
// Text is sanitized as UTF-8 first; a value that is not text or not a UUID gives none.
std::optional<std::string> canonical_id(const quorvane_storage::Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return std::nullopt;
    const auto parsed = quorvane_storage::domain::Uuid::parse(quorvane_support::utf8::sanitize(*text));
    if (!parsed) return std::nullopt;
    return parsed->text();
}

// The code is part of each entry, so a note and a category with the same id stay apart. Ids that
// do not parse are left out, and their records therefore never count as live.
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

quorvane_support::Result<std::set<std::string>, SyncError> live_categories(quorvane_storage::Connection& conn) {
    std::set<std::string> live;
    for (const auto& id : QV_TRY(rows::category_ids(conn))) {
        if (auto canonical = canonical_id(id)) live.insert(std::move(*canonical));
    }
    return live;
}

quorvane_support::Result<void, SyncError> carry_deletions(quorvane_storage::Connection& conn) {
    // With only some of the core sync tables present nothing is read or changed.
    if (QV_TRY(quorvane_storage::sync_tables::core_present(conn)) != quorvane_storage::sync_tables::CORE_TABLES) return {};
    const auto live = QV_TRY(live_records(conn));
    struct Carry {
        std::int64_t code;
        std::string id;
        std::optional<quorvane_storage::Bytes> stamp;
    };
    // Decisions are gathered before anything is written, so the table is created only when there
    // is something to carry.
    std::vector<Carry> carried;
    std::vector<std::pair<std::int64_t, std::string>> dropped;
    for (const auto& row : QV_TRY(rows::meta_rows(conn))) {
        auto id = canonical_id(row.record_id);
        if (!id) continue;
        // A live record is carried without a stamp, whatever its metadata says. The row lets a
        // later loss show: resolve_carried_deletions removes it if the record is still live and
        // marks it gone if not.
        if (live.contains({row.doc_type, *id})) {
            carried.push_back({row.doc_type, std::move(*id), std::nullopt});
            continue;
        }
        const auto stamp = carried_stamp_of(row.deleted_stamp);
        if (!stamp) {
            dropped.emplace_back(row.doc_type, std::move(*id));
        } else if (carried_write_supersedes(row.doc_type, row.versions, *stamp)) {
            carried.push_back({row.doc_type, std::move(*id), std::nullopt});
        } else if (*stamp && row.delete_waiting) {
            // std::get cannot fail here: the inner stamp is set only when the column held a blob
            // of the right length.
            carried.push_back({row.doc_type, std::move(*id), std::get<quorvane_storage::Bytes>(row.deleted_stamp)});
        } else {
            // What remains is a delete that no longer waits, or a record with neither a delete
            // stamp nor a filled slot. An earlier carried row for it is forgotten below.
            dropped.emplace_back(row.doc_type, std::move(*id));
        }
    }
    if (!dropped.empty() && QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_carried_deletion"))) {
        for (const auto& [code, id] : dropped) QV_TRY_VOID(rows::forget(conn, code, id));
    }
    if (!carried.empty()) {
        QV_TRY_VOID(rows::ensure(conn));
        for (const auto& one : carried) QV_TRY_VOID(rows::carry(conn, one.code, one.id, one.stamp));
    }
    return {};
}

quorvane_support::Result<void, SyncError> resolve_carried_deletions(quorvane_storage::Connection& conn) {
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_carried_deletion"))) return {};
    const auto live = QV_TRY(live_records(conn));
    for (const auto& row : QV_TRY(rows::rows(conn))) {
        if (carried_is_live(live, row.doc_type, row.record_id)) {
            QV_TRY_VOID(rows::remove(conn, row.rowid));
        } else {
            // The row stays, now marked, and the waiting functions count the mark even if the
            // record turns up again later.
            QV_TRY_VOID(rows::mark_gone(conn, row.rowid));
        }
    }
    return {};
}

quorvane_support::Result<std::int64_t, SyncError> carried_deletions_waiting(quorvane_storage::Connection& conn) {
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_carried_deletion"))) return std::int64_t{0};
    const auto live = QV_TRY(live_records(conn));
    std::int64_t waiting = 0;
    for (const auto& row : QV_TRY(rows::stored_rows(conn))) {
        const auto* gone = std::get_if<std::int64_t>(&row.gone);
        // A row whose code or id cannot be read also counts, being not live.
        // waiting_carried_deletions skips such rows, so this count can be higher than the length
        // of its list.
        if ((gone && *gone != 0) || !carried_is_live(live, row.doc_type, row.record_id)) ++waiting;
    }
    return waiting;
}

quorvane_support::Result<std::vector<CarriedDeletion>, SyncError> waiting_carried_deletions(
    quorvane_storage::Connection& conn) {
    std::vector<CarriedDeletion> out;
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_carried_deletion"))) return out;
    const auto live = QV_TRY(live_records(conn));
    for (const auto& row : QV_TRY(rows::stored_rows(conn))) {
        const auto* code = std::get_if<std::int64_t>(&row.doc_type);
        // Only the two known codes pass, which also keeps the narrowing to one byte below from
        // changing the value.
        if (!code || (*code != kCarriedNoteCode && *code != kCarriedCategoryCode)) continue;
        const auto id = canonical_id(row.record_id);
        if (!id) continue;
        const auto stamp = carried_stamp_of(row.deleted_stamp);
        // Only an unreadable stamp skips the row; a NULL one reads as no stamp and the deletion is
        // listed without it.
        if (!stamp) continue;
        const auto* gone = std::get_if<std::int64_t>(&row.gone);
        const bool marked_gone = gone && *gone != 0;
        // A row not yet marked is still listed once its record is missing, so the answer does not
        // depend on resolve_carried_deletions having run.
        if (!marked_gone && live.contains({*code, *id})) continue;
        auto record = RecordId::parse(*id);
        if (!record) continue;
        out.push_back(CarriedDeletion{DocType::from_code(static_cast<std::uint8_t>(*code)), std::move(*record), *stamp});
    }
    return out;
}

quorvane_support::Result<void, SyncError> drop_carried_deletions(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::drop(conn));
    return {};
}

}  // namespace quorvane_sync::backup
