/*
 * Collects the table rows that a run of local changes produces and writes them together in grouped
 * statements. Each add turns one record and its op into outbox, metadata and held rows, and write
 * empties the lists and stores them.
 */
#include "quorvane_sync/engine/gathered_sync_rows.hpp"

#include <utility>

#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/held.hpp"

namespace quorvane_sync::engine {

quorvane_support::Result<void, SyncError> GatheredSyncRows::add(const RecordMeta& record, std::uint64_t clock_ms,
                                                                const Op& op, quorvane_storage::domain::Timestamp now,
                                                                bool fresh) {
    // One record not known to be new turns the whole batch to upserts, since a plain insert cannot
    // meet an existing row.
    fresh_ = fresh_ && fresh;
    queued_.push_back(QV_TRY(store::outbox::queued_row(op, now)));
    meta_.push_back(store::meta::saved_row(record));
    if (record.doc.is_note()) unkept_.push_back(record.id);
    store::held::held_rows(record, clock_ms, held_);
    return {};
}

quorvane_support::Result<void, SyncError> GatheredSyncRows::write(quorvane_storage::Connection& conn) {
    if (meta_.empty() && queued_.empty()) return {};
    // The lists are taken out and the flag reset before the first statement, so the object is
    // ready for a new batch whatever the writes return.
    auto meta = std::move(meta_);
    auto unkept = std::move(unkept_);
    auto held = std::move(held_);
    auto queued = std::move(queued_);
    const bool fresh = fresh_;
    fresh_ = true;
    meta_.clear();
    unkept_.clear();
    held_.clear();
    queued_.clear();
    // Rows known to be new go in as plain inserts, which leave the same
    // rows as the upserts at less cost.
    QV_TRY_VOID(fresh ? store::meta::add_rows(conn, meta) : store::meta::save_rows(conn, meta));
    QV_TRY_VOID(store::kept::forget(conn, unkept));
    QV_TRY_VOID(fresh ? store::held::add_rows(conn, held) : store::held::hold_rows(conn, held));
    QV_TRY_VOID(store::outbox::enqueue_rows(conn, queued));
    return {};
}

}  // namespace quorvane_sync::engine
