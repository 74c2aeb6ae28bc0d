/*
 * Reads the outbox and then walks the stored records once, choosing for each between keeping it
 * whole in `local` and shrinking it to a set of the registers it has a value for. The pending ops
 * come first because the walk looks each record up among them. Lone ops get their refusal settled
 * on the way, and `before` later turns either form back into a record for the refusal check.
 */
#include "bootstrap/bootstrap_reads.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine::adopting {

std::optional<RecordMeta> AdoptionReads::before(const RecordKey& key) const {
    if (const auto at = local_at.find(key); at != local_at.end()) return local[at->second];
    const auto found = present.find(key);
    if (found == present.end()) return std::nullopt;
    RecordMeta outline{key.id, {}, std::nullopt, 0, key.doc};
    // Slots exist up to the highest present tag: with tags 0 and 3 set there are four, and 1 and 2
    // stay empty. Stamps and values are blanks, so only a slot's presence means anything to the
    // caller.
    for (std::size_t tag = 0; tag < found->second.size(); ++tag) {
        if (!found->second.test(tag)) continue;
        outline.slots.resize(tag + 1);
        outline.slots[tag] = RegisterSlot{std::nullopt, Stamp{0, DeviceId::from_bytes({})}, RegisterValue{}};
    }
    return outline;
}

SyncResult<AdoptionReads> read_before_adopting(quorvane_storage::Connection& conn, std::uint64_t generation,
                                               const std::function<bool(const RecordKey&)>& in_snapshot,
                                               const std::function<bool(const RecordKey&)>& touched,
                                               bool lone_allowed) {
    AdoptionReads reads;
    auto pending = QV_TRY(adoption::read_pending(
        conn, [&](const RecordKey& key) { return in_snapshot(key) || touched(key); }, lone_allowed));
    reads.pending = std::move(pending.whole);
    reads.lone = std::move(pending.lone);
    // `fold_in_edits_made_meanwhile` pages the outbox from after this position, so ops queued
    // behind it are picked up there.
    reads.last_seq = pending.last_seq;
    std::set<RecordKey> whole_ops;
    for (const auto& op : reads.pending) whole_ops.insert(RecordKey{op.record, op.doc});
    const State nothing;
    QV_TRY_VOID(store::meta::each_record(conn, [&](RecordMeta&& record, std::optional<store::meta::Carried>) {
        const RecordKey key{record.id, record.doc};
        reads.stored.push_back(key);
        bool whole = whole_ops.contains(key);
        if (const auto lone = reads.lone.find(key); lone != reads.lone.end()) {
            // A lone op's note is refused as the plan refuses any: a stored
            // record it does not rewrite wholly, which the account lacks.
            const Op outline = adoption::outline_of(key, lone->second);
            lone->second.refused = !refused_records(nothing, std::span<const Op>(&outline, 1),
                                                    std::span<const RecordMeta>(&record, 1))
                                        .empty();
            // The new state may lack a refused note, and `remove_lacking` fails on a record it has
            // to remove that was not read whole.
            whole = whole || lone->second.refused;
        } else if (!in_snapshot(key)) {
            whole = true;
        }
        // The set has room for tags 0 to 255, so a record with 257 slots is kept whole even when
        // nothing else asks for it.
        if (whole || record.slots.size() > 256) {
            reads.local_at.emplace(key, reads.local.size());
            reads.local.push_back(std::move(record));
        } else {
            std::bitset<256> present;
            for (std::size_t tag = 0; tag < record.slots.size(); ++tag) present.set(tag, record.slots[tag].has_value());
            reads.present.emplace(key, present);
        }
        return true;
    }));
    const auto sealed = QV_TRY(store::cursor::sealed_generation(conn));
    reads.sealed_here = sealed && *sealed == generation;
    return reads;
}

}  // namespace quorvane_sync::engine::adopting
