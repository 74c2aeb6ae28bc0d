#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <set>
#include <vector>

#include "quorvane_sync/conflict_copies.hpp"
#include "echoes.hpp"
#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/forgetting.hpp"
#include "quorvane_sync/materialise.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane_sync::engine {

namespace {

using RecordRef = std::pair<DocType, RecordId>;

RecordRef ref_of(const Op& op) { return {op.doc, op.record}; }

std::vector<Stamp> stamps_of(std::span<const Op> ops) {
    std::vector<Stamp> stamps;
    stamps.reserve(ops.size());
    for (const auto& op : ops) stamps.push_back(op.stamp());
    return stamps;
}

const RecordMeta* record_in(const State& state, const Op& op) {
    const auto found = state.records.find(RecordKey{op.record, op.doc});
    return found == state.records.end() ? nullptr : &found->second;
}

}  // namespace

SyncResult<Bootstrapped> Engine::bootstrap_with_tail(quorvane_storage::Connection& conn, Timestamp now,
                                                     const snapshot::Snapshot& snapshot,
                                                     std::span<const std::vector<Op>> tail, std::string_view cursor) {
    if (const auto newest = snapshot::Snapshot::max_stamp(snapshot.state)) clock_.observe(*newest, now);
    for (const auto& page : tail) {
        for (const auto& op : page) clock_.observe(op.stamp(), now);
    }
    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) {
        return bootstrap_inside(inside, now, snapshot, tail, cursor);
    });
}

SyncResult<Bootstrapped> Engine::bootstrap_inside(quorvane_storage::Connection& conn, Timestamp now,
                                                  const snapshot::Snapshot& snapshot,
                                                  std::span<const std::vector<Op>> tail, std::string_view cursor) {
    const DeviceId& self = clock_.device();

    // What waits here, what is stored, and what the relay holds after the snapshot.
    std::vector<Op> pending;
    for (auto& waiting : QV_TRY(store::outbox::pending(conn, std::numeric_limits<std::uint64_t>::max())))
        pending.push_back(std::move(waiting.op));
    auto [pending_others, pending_forgets] = split_forgets(pending);
    std::vector<RecordMeta> local;
    for (auto& [record, carried] : QV_TRY(store::meta::load_all(conn))) local.push_back(std::move(record));

    std::vector<std::vector<Op>> tail_pages;
    std::vector<Op> tail_forgets;
    std::vector<Op> tail_ops;
    for (const auto& page : tail) {
        auto [others, forgets] = split_forgets(page);
        tail_forgets.insert(tail_forgets.end(), forgets.begin(), forgets.end());
        tail_ops.insert(tail_ops.end(), others.begin(), others.end());
        tail_pages.push_back(std::move(others));
    }

    // Own ops never dropped as echoes: on a snapshot this device sealed, the
    // records it never merged; otherwise those the tail holds own ops of.
    RecordSet protected_records;
    const auto sealed = QV_TRY(store::cursor::sealed_generation(conn));
    if (sealed && *sealed == snapshot.generation) {
        protected_records = never_merged(tail_pages, snapshot.state, self);
    } else {
        for (const auto& op : tail_ops) {
            if (op.device == self) protected_records.insert(ref_of(op));
        }
    }
    const std::set<Stamp> tail_stamps = [&] {
        const auto all = stamps_of(tail_ops);
        return std::set<Stamp>(all.begin(), all.end());
    }();
    const Lineage outside = lineage_of(tail_ops, [&](const Op& op, const RegisterWrite& write) {
        const RecordMeta* record = record_in(snapshot.state, op);
        if (!record || write.tag >= record->slots.size()) return false;
        const auto& slot = record->slots[write.tag];
        return slot.has_value() && tail_stamps.contains(slot->stamp);
    });

    State state = snapshot.state;
    std::vector<Op> merged_tail;
    for (const auto& page : tail_pages) {
        const auto kept = drop_echoes(page, state, self, protected_records);
        merge_into_beside(state, kept, outside);
        merged_tail.insert(merged_tail.end(), kept.begin(), kept.end());
    }

    // Pending edits the relay already has leave; so do those of refused records.
    std::vector<Op> pushed;
    std::vector<Op> unpushed;
    for (const auto& op : pending_others) {
        (tail_stamps.contains(op.stamp()) || holds_stamp(state, op) ? pushed : unpushed).push_back(op);
    }
    const auto refused_keys = refused_records(state, unpushed, local);
    std::vector<Op> refused;
    std::vector<Op> kept;
    for (const auto& op : unpushed) (refused_keys.contains(ref_of(op)) ? refused : kept).push_back(op);
    auto leaving = stamps_of(refused);
    const auto pushed_stamps = stamps_of(pushed);
    leaving.insert(leaving.end(), pushed_stamps.begin(), pushed_stamps.end());
    QV_TRY(store::outbox::ack(conn, leaving));
    merge_into(state, kept);

    std::set<Stamp> tail_forget_stamps;
    for (const auto& op : tail_forgets) tail_forget_stamps.insert(op.stamp());
    std::vector<Op> valid_forgets;
    std::vector<Stamp> stale_forgets;
    for (const auto& op : pending_forgets) {
        const RecordMeta* record = record_in(state, op);
        const bool valid = !tail_forget_stamps.contains(op.stamp()) && record && forgets_over(*record, op.stamp());
        if (valid) {
            valid_forgets.push_back(op);
        } else {
            stale_forgets.push_back(op.stamp());
        }
    }
    QV_TRY(store::outbox::ack(conn, stale_forgets));

    // Local records the account no longer has.
    for (const auto& record : local) {
        if (state.records.contains(RecordKey{record.id, record.doc})) continue;
        const quorvane_storage::repository::Entry* keep =
            join_keep() && record.doc.is_note() ? join_keep()->newer_than(record) : nullptr;
        if (keep) {
            QV_TRY_VOID(materialise_kept(conn, *keep));
            QV_TRY_VOID(clear_conflict(conn, record.id, ConflictReason::Text));
        } else {
            QV_TRY_VOID(forget_record(conn, record.doc, record.id));
        }
        QV_TRY_VOID(store::held::forget(conn, record.doc, record.id));
    }

    QV_TRY_VOID(store::meta::clear(conn));
    QV_TRY_VOID(store::kept::clear(conn));
    QV_TRY_VOID(clear_text_conflicts(conn));
    for (const auto& [id, copy] : snapshot.state.conflicts) QV_TRY_VOID(mark_conflict(conn, copy));

    std::vector<ConflictCopy> new_copies;
    for (const auto& [id, copy] : state.conflicts) {
        if (!snapshot.state.conflicts.contains(id)) new_copies.push_back(copy);
    }
    const auto settled = QV_TRY(settle_copies(conn, state, new_copies, clock_, now));

    const std::uint64_t clock_ms = physical_of(clock_.last());
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    QV_TRY_VOID(persist_records(conn, state.records, clock_ms, join_keep(), now_ms));
    QV_TRY_VOID(store::held::hold_written_on(conn, merged_tail, kept, clock_ms));
    QV_TRY(forget_listed(conn, state, tail_forgets));
    QV_TRY(forget_listed(conn, state, valid_forgets));
    QV_TRY_VOID(store::held::hold_pushed(conn, pushed, clock_ms));

    // Snapshot records nothing here touched carry the snapshot's watermark.
    std::set<RecordKey> touched;
    for (const std::vector<Op>* ops : std::initializer_list<const std::vector<Op>*>{&pending_others, &settled.copy_ops, &tail_ops}) {
        for (const auto& op : *ops) touched.insert(RecordKey{op.record, op.doc});
    }
    std::vector<RecordKey> carried;
    for (const auto& [key, record] : snapshot.state.records) {
        if (!touched.contains(key)) carried.push_back(key);
    }
    QV_TRY_VOID(store::meta::mark_carried(conn, carried, static_cast<std::int64_t>(snapshot.watermark),
                                          static_cast<std::int64_t>(clock_ms)));
    for (const auto& op : settled.copy_ops) QV_TRY(store::outbox::enqueue(conn, op, now));

    QV_TRY_VOID(store::cursor::set_snapshot(conn, static_cast<std::int64_t>(snapshot.generation),
                                            static_cast<std::int64_t>(snapshot.watermark)));
    QV_TRY_VOID(store::cursor::set_cursor(conn, cursor));
    QV_TRY_VOID(save_clock(conn));
    QV_TRY_VOID(store::cursor::clear_pushed_delete_head(conn));
    return Bootstrapped{snapshot.state.records.size(), snapshot.state.conflicts.size(), kept.size(), refused.size()};
}

}  // namespace quorvane_sync::engine
