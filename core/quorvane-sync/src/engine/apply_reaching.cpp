#include <algorithm>

#include "quorvane_sync/engine/conflict_copies.hpp"
#include "echoes.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/wire/cursor.hpp"
#include "store/held.hpp"
#include "store/pushed.hpp"
#include "store/read_ops.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/memory_journals.hpp"
#include "quorvane_storage/wide_cache.hpp"

namespace quorvane_sync::engine {

namespace {

// The keys of the ops (of known kinds) that pass `take`, sorted, once each.
template <class Take>
std::vector<RecordKey> keys_of(std::span<const Op> ops, Take&& take) {
    std::vector<RecordKey> keys;
    for (const auto& op : ops) {
        if (op.doc.is_known() && take(op)) keys.push_back(RecordKey{op.record, op.doc});
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// This device's ops the page serves that still wait in the outbox: a push
// the relay applied but whose answer never came (refused after the write,
// or cut off). The relay holds them where they were read, so they leave the
// outbox as an accepted push's do, their texts held the same; pushed again
// once the read below the cursor is forgotten, they would be kept for a
// read back that never comes.
SyncResult<void> take_read_back_from_outbox(quorvane_storage::Connection& conn, std::span<const Op> ops,
                                            const DeviceId& self, std::uint64_t held_at_ms) {
    std::vector<Op> waited;
    for (const auto& op : ops) {
        if (op.device != self) continue;
        const Stamp stamp = op.stamp();
        if (QV_TRY(store::outbox::ack(conn, std::span<const Stamp>(&stamp, 1))) > 0) waited.push_back(op);
    }
    if (waited.empty()) return {};
    return store::held::hold_pushed(conn, waited, held_at_ms);
}

}  // namespace

SyncResult<Applied> Engine::apply_reaching(quorvane_storage::Connection& conn, Timestamp now,
                                           std::span<const Op> ops, std::optional<std::string_view> cursor,
                                           std::optional<SnapshotMark> reached, std::optional<PageRead> read) {
    // A page of ops rewrites hundreds of notes, their metadata and their
    // index: with the connection's own cache its changed pages would be
    // spilled and read back before the commit. The cache narrows again once
    // the page is committed or rolled back (a failure to narrow it does not
    // undo a committed page).
    const auto cache = QV_TRY(quorvane_storage::WideCache::open(conn));
    // A page small enough never to take the bulk road writes its notes a few
    // dozen rows a statement: their statement journals stay in memory
    // rather than being spilled to a temporary file.
    std::optional<quorvane_storage::MemoryJournals> journals;
    if (ops.size() < NotebookWrites::kBulkNotes) journals.emplace(QV_TRY(quorvane_storage::MemoryJournals::open(conn)));
    // The page's commit need not sync the log. Its ops, their cursor and the
    // clock they moved commit together, so a page a power cut takes back
    // (a killed process loses nothing) is pulled and applied again as it was;
    // the next commit at the connection's own setting (any save of the
    // user's) syncs the log, this page's frames with it, and a checkpoint
    // syncs the log before it copies any of it back. Ops the page queued
    // for a push (conflict copies) must not vanish once a relay may have
    // them: the push syncs the log before it sends any (a power cut before
    // that takes them back with the page that made them).
    const auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open(conn));
    auto applied = QV_TRY(quorvane_storage::write(
        conn, [&](quorvane_storage::Connection& inside) { return apply_inside(inside, now, ops, cursor, reached, read); }));
    return applied;
}

SyncResult<Applied> Engine::apply_inside(quorvane_storage::Connection& conn, Timestamp now, std::span<const Op> ops,
                                         std::optional<std::string_view> cursor,
                                         std::optional<SnapshotMark> reached, std::optional<PageRead> read) {
    const bool pushes_refused = read && read->pushes_refused;
    if (cursor && !pushes_refused && QV_TRY(store::outbox::len(conn)) > 0) {
        return quorvane_support::fail(SyncError(SyncError::OutboxNotDrained{}));
    }
    Applied applied;
    for (const auto& op : ops) {
        const Observed seen = clock_.observe(op.stamp(), now);
        if (seen.capped && seen.ahead_ms > 0) {
            const auto ahead = static_cast<std::uint64_t>(seen.ahead_ms);
            applied.clock_ahead_ms = std::max(applied.clock_ahead_ms.value_or(0), ahead);
        }
    }

    State stored;
    const auto own_keys = keys_of(ops, [&](const Op& op) { return op.device == clock_.device(); });
    QV_TRY_VOID(store::meta::load_into(conn, stored, own_keys));
    auto kept = drop_echoes(ops, stored, clock_.device(), {});
    // A page read again (it waited on this device's pushes, or its range is
    // read a second time) serves ops applied with it before: merged again
    // after what was made on top of them since, they would be judged
    // against versions that came later and kept as copies. The page's ops
    // are recorded as read here, by the statements that tell which were.
    if (read) kept = QV_TRY(store::read_ops::record_unread(conn, ops, read->from, std::move(kept)));
    const auto [merging, forgets] = split_forgets(kept);

    State working;
    QV_TRY_VOID(store::meta::load_into(conn, working, keys_of(merging, [](const Op&) { return true; })));
    const auto over = written_over(working, merging);
    merge_into_beside(working, merging, Lineage{});
    std::vector<ConflictCopy> copies;
    for (const auto& [id, copy] : working.conflicts) copies.push_back(copy);
    auto settled = QV_TRY(settle_copies(conn, working, copies, clock_, now));
    const auto ended = QV_TRY(end_copies_written_over(conn, working, over, clock_, now));

    const std::uint64_t clock_ms = physical_of(clock_.last());
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    QV_TRY_VOID(persist_records(conn, working.records, clock_ms, join_keep(), now_ms));
    QV_TRY_VOID(store::held::hold_written_on(conn, merging, clock_ms));
    applied.forgotten = QV_TRY(forget_listed(conn, working, forgets));
    for (const std::vector<Op>* queued : {static_cast<const std::vector<Op>*>(&settled.copy_ops), &ended}) {
        for (const auto& op : *queued) {
            QV_TRY(store::outbox::enqueue(conn, op, now));
            applied.queued.push_back(op.stamp());
        }
    }
    QV_TRY_VOID(save_clock(conn));
    QV_TRY_VOID(store::pushed::read_back(conn, ops, clock_.device()));
    QV_TRY_VOID(take_read_back_from_outbox(conn, ops, clock_.device(),
                                           std::max(clock_ms, static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0)))));

    if (cursor) {
        QV_TRY_VOID(store::cursor::set_cursor(conn, *cursor));
        if (const auto parsed = relay::Cursor::parse(*cursor)) {
            QV_TRY_VOID(store::cursor::settle_pushed_delete_head(conn, parsed->position));
        }
    }
    if (reached) {
        const auto row = QV_TRY(store::cursor::load(conn));
        if (!row) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
        if (reached->generation > static_cast<std::uint64_t>(row->generation)) {
            QV_TRY_VOID(store::cursor::set_snapshot(conn, static_cast<std::int64_t>(reached->generation),
                                                    static_cast<std::int64_t>(reached->watermark)));
            // The log up to the watermark is the snapshot's now.
            QV_TRY_VOID(store::read_ops::forget_through(conn, reached->watermark));
        }
    }
    applied.copies = std::move(settled.new_conflicts);
    for (const auto& [key, record] : working.records)
        if (key.doc == DocType::note()) applied.notes.push_back(key.id);
    applied.records = working.records.size();
    applied.applied = merging.size() + forgets.size();
    return applied;
}

}  // namespace quorvane_sync::engine
