/*
 * Folds a set of record rows into the stored notes and categories, and clears either the whole
 * notebook or its tie to one account. Fold takes the rows in the order given, lets the later side
 * win and counts what was added, updated or left. The functions ending in _in expect to run inside
 * a write transaction; their counterparts open one and empty the engine slot only after it
 * succeeded and the sync tables were reset.
 */
#include "quorvane_sync/backup/remove.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/whole_notebook_rows.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::remove {

namespace {

using quorvane_support::fail;
using quorvane_storage::categories::Category;
using quorvane_storage::repository::Entry;
namespace categories = quorvane_storage::categories;
namespace repository = quorvane_storage::repository;

// The newest time the stored metadata of a record changed: its newest slot,
// or its deletion when later; none without slots or deletion.
std::optional<std::uint64_t> latest_change_ms(const RecordMeta& record) {
    std::optional<std::uint64_t> latest;
    // Slots at 500 and 700 with a deletion at 600 give 700.
    for (const auto& slot : record.slots)
        if (slot) latest = std::max(latest.value_or(0), physical_of(slot->stamp.hlc));
    if (record.deleted) latest = std::max(latest.value_or(0), physical_of(record.deleted->hlc));
    return latest;
}

// Shortcuts are compared in their unparked form on both sides, so a category that merely had its
// shortcut parked does not look changed.
bool same_category(const Category& stored, std::int64_t stored_order, const migrate::CategoryBody& row) {
    return stored.name == row.category.name &&
           engine::unparked_shortcut(stored.shortcut) == engine::unparked_shortcut(row.category.shortcut) &&
           stored.colorHex == row.category.colorHex && stored.about == row.category.about &&
           stored_order == row.sort_order;
}

// One merge over one connection, used for a single run. Rows are written as they come, so a
// failure midway leaves the earlier ones to the surrounding transaction. Settings and rows without
// a key are passed over and enter no count.
class Fold {
public:
    explicit Fold(quorvane_storage::Connection& conn) : conn_(conn) {}

    SyncResult<FoldCounts> run(std::span<const migrate::SeedRecord> rows) {
        // Without this table there are no deletions to respect, and category_row leaves every
        // stored category as it is.
        has_meta_ = QV_TRY(store::schema::table_exists(conn_, "sync_record_meta"));
        if (has_meta_) {
            const auto held = QV_TRY(store::meta::tombstones_held(conn_));
            for (const auto& [doc, id, stamp] : held) {
                auto& at = tombstones_[RecordKey{id, doc}];
                // A new key starts at 0, so the larger value is kept when a record has more than
                // one deletion.
                at = std::max(at, physical_of(stamp.hlc));
            }
        }
        for (const auto& row : rows) {
            const auto key = row.key();
            if (!key || key->doc.is_settings()) continue;
            const std::uint64_t at = migrate::seed_ms(row.record_updated_at);
            const auto tombstone = tombstones_.find(*key);
            // A tie goes to the deletion: one at 1000 keeps out a row from 1000 and lets in a row
            // from 1001.
            const bool deleted_later = tombstone != tombstones_.end() && tombstone->second >= at;
            if (const auto* entry = std::get_if<Entry>(&row.body)) {
                QV_TRY_VOID(note(*entry, at, deleted_later));
            } else if (const auto* category = std::get_if<migrate::CategoryBody>(&row.body)) {
                QV_TRY_VOID(category_row(*category, at, deleted_later));
            }
        }
        // A category parked for a shortcut another held gets it back when
        // nobody holds it any more.
        for (const auto& [id, held] : parked_) {
            // Asked after all rows are in, since a later row may have freed or taken the shortcut.
            // If two parked categories want the same one, the first by id gets it and the second
            // then finds it held.
            if (QV_TRY(categories::shortcut_holder(conn_, held.first.shortcut, id))) continue;
            QV_TRY_VOID(categories::upsert_with_order(conn_, held.first, held.second));
        }
        return counts_;
    }

private:
    // The deletion matters only while no note is stored under the id; a stored note is judged by
    // its own update time.
    SyncResult<void> note(const Entry& row, std::uint64_t at, bool deleted_later) {
        const auto stored = QV_TRY(repository::fetch(conn_, row.id));
        if (!stored) {
            if (deleted_later) {
                ++counts_.left;
                return {};
            }
            QV_TRY_VOID(repository::upsert(conn_, row));
            ++counts_.added;
            return {};
        }
        // Equal times keep the stored note, so folding the same rows twice changes nothing the
        // second time.
        if (migrate::seed_ms(stored->updatedAt) >= at) {
            ++counts_.left;
            return {};
        }
        Entry written = row;
        // The stored recording id stays, whatever the row carries.
        written.sourceRecordingID = stored->sourceRecordingID;
        // An embedding describes the text it was made from. Unchanged text keeps the stored one
        // with its model version; new text clears both, or the old vector would stand for words
        // that are gone.
        if (stored->text == row.text) {
            written.embedding = stored->embedding;
            written.embeddingModelVersion = stored->embeddingModelVersion;
        } else {
            written.embedding.clear();
            written.embeddingModelVersion.clear();
        }
        QV_TRY_VOID(repository::upsert(conn_, written));
        ++counts_.updated;
        return {};
    }

    SyncResult<void> category_row(const migrate::CategoryBody& row, std::uint64_t at, bool deleted_later) {
        // Read on the first category row and kept in step by write_category, so a second row with
        // the same id is compared with what the first one wrote.
        if (!stored_categories_) {
            stored_categories_.emplace();
            auto all = QV_TRY(categories::all_with_order(conn_));
            for (auto& [category, order] : all) {
                std::string id = category.id.text();
                stored_categories_->emplace(std::move(id), std::make_pair(std::move(category), order));
            }
        }
        const auto stored = stored_categories_->find(row.category.id.text());
        if (stored != stored_categories_->end()) {
            const auto& [category, order] = stored->second;
            // Without metadata there is no time to weigh the row against, so the stored category
            // wins.
            if (!has_meta_ || same_category(category, order, row)) {
                ++counts_.left;
                return {};
            }
            const auto meta = QV_TRY(store::meta::load(conn_, DocType::category(), RecordId(row.category.id)));
            const auto latest = meta ? latest_change_ms(*meta) : std::nullopt;
            // The change time comes from the metadata here, not from the category. No metadata or
            // an equal time keeps the stored one; metadata that holds no time at all lets the row
            // in.
            if (!meta || (latest && *latest >= at)) {
                ++counts_.left;
                return {};
            }
            QV_TRY_VOID(write_category(row));
            ++counts_.updated;
            return {};
        }
        if (deleted_later) {
            ++counts_.left;
            return {};
        }
        QV_TRY_VOID(write_category(row));
        ++counts_.added;
        return {};
    }

    SyncResult<void> write_category(const migrate::CategoryBody& row) {
        Category written = row.category;
        const auto& id = row.category.id;
        // If another category holds the shortcut, the row is stored with a parked one, and its
        // full contents wait in parked_ for the last step of run.
        if (!written.shortcut.empty() && QV_TRY(categories::shortcut_holder(conn_, written.shortcut, id))) {
            parked_.insert_or_assign(id, std::make_pair(row.category, row.sort_order));
            written.shortcut = engine::park_shortcut(id.text(), row.category.shortcut);
        } else {
            // Drops what an earlier row for this id left behind; otherwise the last step of run
            // would write that older content over this one.
            parked_.erase(id);
        }
        QV_TRY_VOID(categories::upsert_with_order(conn_, written, row.sort_order));
        stored_categories_->insert_or_assign(id.text(), std::make_pair(written, row.sort_order));
        return {};
    }

    quorvane_storage::Connection& conn_;
    bool has_meta_ = false;
    // Newest deletion of each record in milliseconds; stays empty when has_meta_ is false.
    std::map<RecordKey, std::uint64_t> tombstones_;
    // Stored categories with their sort order, by id text; unset until the first category row
    // needs them.
    std::optional<std::map<std::string, std::pair<Category, std::int64_t>>> stored_categories_;
    std::map<quorvane_storage::domain::Uuid, std::pair<Category, std::int64_t>> parked_;
    FoldCounts counts_;
};

}  // namespace

SyncResult<FoldCounts> fold_into_notes(quorvane_storage::Connection& conn, std::span<const migrate::SeedRecord> rows) {
    return Fold(conn).run(rows);
}

SyncResult<RemoveReport> remove_notes_in(quorvane_storage::Connection& conn) {
    namespace rows = quorvane_storage::whole_notebook_rows;
    // Comes before any delete: a relay that is behind may lack edits that exist only in the rows
    // about to go.
    if (QV_TRY(relay_behind(conn))) return fail(SyncError(SyncError::NotBackupAccount{BackupRefusal::RelayBehind}));
    RemoveReport report;
    report.notes = QV_TRY(rows::delete_entries(conn));
    QV_TRY(rows::delete_trash(conn));
    report.categories = QV_TRY(rows::delete_categories(conn));
    report.retired = QV_TRY(reset_sync_tables(conn));
    QV_TRY_VOID(clear_shared_before(conn));
    return report;
}

SyncResult<RemoveReport> remove_notes(EngineSlot& slot, quorvane_storage::Connection& conn) {
    auto removed = quorvane_storage::write(conn, [](quorvane_storage::Connection& inside) { return remove_notes_in(inside); });
    if (removed) slot.reset();
    return removed;
}

// The recovery note goes in any case, even for an account text that does not parse. The rest
// happens only if the notebook is bound to this account; otherwise the rows are ignored and the
// report keeps `forgotten` unset.
SyncResult<ForgetReport> forget_folding_in(quorvane_storage::Connection& conn, std::string_view account,
                                           std::span<const migrate::SeedRecord> rows) {
    QV_TRY_VOID(newest_recovery::forget_newest_recovery(conn, account));
    const auto parsed = AccountId::parse(account);
    if (parsed) QV_TRY_VOID(notices::forget_notices(conn, *parsed));
    ForgetReport report;
    const auto binding = QV_TRY(load(conn));
    if (!binding || !parsed || binding->account.text() != parsed->text()) return report;
    // The fold has to run before the reset below, because it reads deletions and category metadata
    // from the sync tables. With no rows the fold is skipped and the account is still forgotten.
    if (!rows.empty()) {
        report.fold = QV_TRY(fold_into_notes(conn, rows));
        report.folded = true;
    }
    QV_TRY(reset_sync_tables(conn));
    QV_TRY_VOID(clear_relay_behind(conn));
    report.forgotten = true;
    return report;
}

SyncResult<ForgetReport> forget_folding(EngineSlot& slot, quorvane_storage::Connection& conn,
                                        std::string_view account, std::span<const migrate::SeedRecord> rows) {
    auto forgot = quorvane_storage::write(
        conn, [&](quorvane_storage::Connection& inside) { return forget_folding_in(inside, account, rows); });
    // Success alone is not enough here: for another account's binding the sync tables were not
    // reset, and the engine stays.
    if (forgot && forgot->forgotten) slot.reset();
    return forgot;
}

}  // namespace quorvane_sync::backup::remove
