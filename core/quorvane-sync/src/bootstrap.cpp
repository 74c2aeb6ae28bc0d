#include <algorithm>
#include <bitset>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "adoption_pending.hpp"
#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/wide_cache.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/conflict_copies.hpp"
#include "echoes.hpp"
#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/forgetting.hpp"
#include "quorvane_sync/materialise.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "store/pushed.hpp"
#include "store/read_ops.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane_sync::engine {

namespace {

using RecordRef = std::pair<DocType, RecordId>;

// The records removed, or the outbox's ops read, a slice or a page at a time.
constexpr std::size_t kSliceRecords = 400;
// The log's length, in pages (about 94 MiB), at which a sliced adoption's
// writer checkpoints it itself.
constexpr int kAdoptionLogPages = 24'000;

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

std::size_t text_bytes_of(const RecordMeta& record) {
    std::size_t bytes = 0;
    for (const auto& slot : record.slots) {
        if (!slot) continue;
        if (const auto* text = std::get_if<std::string>(&slot->value.value)) bytes += text->size();
    }
    return bytes;
}

// What the adoption reads of the notebook before it writes anything.
struct AdoptionReads {
    std::vector<Op> pending;          // the outbox but its lone ops, in queue order
    adoption::LoneOps lone;           // the outbox's lone note ops
    std::int64_t last_seq = 0;        // the newest queue position read
    std::vector<RecordKey> stored;    // every stored record, in stored order
    // The stored records the adoption may need whole (those the outbox holds
    // whole ops of, those the new state may lack), in stored order.
    std::vector<RecordMeta> local;
    std::map<RecordKey, std::size_t> local_at;
    // Of every other stored record, the registers it has a value for.
    std::map<RecordKey, std::bitset<256>> present;
    bool sealed_here = false;         // this device sealed the snapshot

    std::uint64_t lone_kept() const {
        const auto kept = [](const auto& entry) { return !entry.second.refused; };
        return static_cast<std::uint64_t>(std::count_if(lone.begin(), lone.end(), kept));
    }
    // The stored record of `key` as the refusal check reads it: whole, or
    // with its present registers alone; none when nothing is stored.
    std::optional<RecordMeta> before(const RecordKey& key) const;
};

std::optional<RecordMeta> AdoptionReads::before(const RecordKey& key) const {
    if (const auto at = local_at.find(key); at != local_at.end()) return local[at->second];
    const auto found = present.find(key);
    if (found == present.end()) return std::nullopt;
    RecordMeta outline{key.id, {}, std::nullopt, 0, key.doc};
    for (std::size_t tag = 0; tag < found->second.size(); ++tag) {
        if (!found->second.test(tag)) continue;
        outline.slots.resize(tag + 1);
        outline.slots[tag] = RegisterSlot{std::nullopt, Stamp{0, DeviceId::from_bytes({})}, RegisterValue{}};
    }
    return outline;
}

// Everything the adoption decides from what it read, the snapshot and the
// tail; it touches no storage.
struct AdoptionPlan {
    std::vector<Op> pending_others;
    std::vector<Op> tail_ops;
    std::vector<Op> tail_forgets;
    std::vector<Op> merged_tail;
    std::vector<Op> pushed;
    std::vector<Op> refused;
    std::vector<Op> kept;
    std::vector<Op> valid_forgets;
    std::vector<Stamp> leaving;
    std::vector<Stamp> stale_forgets;
    State state;
};

// What the adoption keeps of the snapshot once its state has become the
// new state: which records and copies it carried, and its numbers.
struct SnapshotOutline {
    std::vector<RecordKey> keys;  // in key order
    std::map<RecordId, ConflictCopy> conflicts;
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;

    bool holds(const RecordKey& key) const { return std::binary_search(keys.begin(), keys.end(), key); }
};

SnapshotOutline outline_of(const snapshot::Snapshot& snapshot) {
    SnapshotOutline out{{}, snapshot.state.conflicts, snapshot.generation, snapshot.watermark};
    out.keys.reserve(snapshot.state.records.size());
    for (const auto& [key, record] : snapshot.state.records) out.keys.push_back(key);
    return out;
}

SnapshotOutline outline_of(const snapshot::Snapshot& snapshot, const snapshot::IndexedSnapshot& indexed) {
    SnapshotOutline out{{}, snapshot.state.conflicts, snapshot.generation, snapshot.watermark};
    out.keys.reserve(indexed.places().size());
    for (const auto& [key, place] : indexed.places()) out.keys.push_back(key);
    return out;
}

// The new state's records: those the plan's state holds and, from an indexed
// snapshot, the others, read back from its spool when they are wanted; and
// the notes the outbox's lone ops make, built from their ops read back.
struct NewRecords {
    State& state;
    const snapshot::IndexedSnapshot* indexed = nullptr;
    const adoption::LoneOps* lone = nullptr;

    const adoption::LoneOp* lone_kept(const RecordKey& key) const {
        if (!lone) return nullptr;
        const auto found = lone->find(key);
        return found == lone->end() || found->second.refused ? nullptr : &found->second;
    }
    bool contains(const RecordKey& key) const {
        return state.records.contains(key) || (indexed && indexed->places().contains(key)) || lone_kept(key);
    }
    // Brings the notes lone ops of these make into the state unless it has them.
    SyncResult<void> hold_lone_of(quorvane_storage::Connection& conn, std::span<const Op> ops) const {
        std::vector<std::pair<RecordKey, const adoption::LoneOp*>> wanted;
        for (const auto& op : ops) {
            const RecordKey key{op.record, op.doc};
            if (state.records.contains(key)) continue;
            if (const auto* kept = lone_kept(key)) wanted.emplace_back(key, kept);
        }
        const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
        const auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
        std::sort(wanted.begin(), wanted.end(), before);
        wanted.erase(std::unique(wanted.begin(), wanted.end(), same), wanted.end());
        for (auto& [key, record] : QV_TRY(adoption::rebuilt(conn, wanted))) {
            state.records.insert_or_assign(key, std::move(record));
        }
        return {};
    }
    // Brings the snapshot's record of `key` into the state unless it is there.
    SyncResult<void> hold(const RecordKey& key) const {
        if (!indexed) return {};
        return indexed->hold(state, key);
    }
    SyncResult<void> hold_records_of(std::span<const Op> ops) const {
        for (const auto& op : ops) QV_TRY_VOID(hold(RecordKey{op.record, op.doc}));
        return {};
    }
    // The copy notes and their originals.
    SyncResult<void> hold_copies() const {
        std::vector<RecordKey> keys;
        for (const auto& [id, copy] : state.conflicts) {
            keys.push_back(RecordKey{copy.copy, DocType::note()});
            keys.push_back(RecordKey{copy.original, DocType::note()});
        }
        for (const auto& key : keys) QV_TRY_VOID(hold(key));
        return {};
    }
    // Every record, categories first, each part in key order.
    std::vector<RecordKey> order() const;
    std::size_t text_bytes(const RecordKey& key) const {
        if (const auto found = state.records.find(key); found != state.records.end()) return text_bytes_of(found->second);
        if (const auto* kept = lone_kept(key)) return static_cast<std::size_t>(kept->text_bytes);
        return static_cast<std::size_t>(indexed->places().at(key).text_bytes);
    }
};

std::vector<RecordKey> NewRecords::order() const {
    std::vector<RecordKey> order;
    order.reserve(state.records.size() + (indexed ? indexed->places().size() : 0) + (lone ? lone->size() : 0));
    for (const auto& [key, record] : state.records) {
        if (key.doc.is_category()) order.push_back(key);
    }
    const std::size_t categories = order.size();
    for (const auto& [key, record] : state.records) {
        if (!key.doc.is_category()) order.push_back(key);
    }
    // The indexed snapshot's categories are all held; its other records the
    // state lacks join the rest in key order, and so do the lone ops' notes.
    if (indexed) {
        const std::size_t held = order.size();
        for (const auto& [key, place] : indexed->places()) {
            if (!key.doc.is_category() && !state.records.contains(key)) order.push_back(key);
        }
        std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(categories),
                           order.begin() + static_cast<std::ptrdiff_t>(held), order.end());
    }
    if (lone) {
        const std::size_t before = order.size();
        for (const auto& [key, op] : *lone) {
            if (!op.refused && !state.records.contains(key)) order.push_back(key);
        }
        std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(categories),
                           order.begin() + static_cast<std::ptrdiff_t>(before), order.end());
    }
    return order;
}

// The snapshot's state becomes the plan's state; the tail, then the pending
// edits that can still be replayed, merge into it.
AdoptionPlan plan_adoption(const AdoptionReads& reads, State snapshot_state, std::span<const std::vector<Op>> tail,
                           const DeviceId& self) {
    AdoptionPlan plan;
    plan.state = std::move(snapshot_state);
    State& state = plan.state;
    auto [pending_others, pending_forgets] = split_forgets(reads.pending);
    plan.pending_others = std::move(pending_others);

    std::vector<std::vector<Op>> tail_pages;
    for (const auto& page : tail) {
        auto [others, forgets] = split_forgets(page);
        plan.tail_forgets.insert(plan.tail_forgets.end(), forgets.begin(), forgets.end());
        plan.tail_ops.insert(plan.tail_ops.end(), others.begin(), others.end());
        tail_pages.push_back(std::move(others));
    }

    // Own ops never dropped as echoes: on a snapshot this device sealed, the
    // records it never merged; otherwise those the tail holds own ops of.
    // Both read the snapshot's state before anything merges into it.
    RecordSet protected_records;
    if (reads.sealed_here) {
        protected_records = never_merged(tail_pages, state, self);
    } else {
        for (const auto& op : plan.tail_ops) {
            if (op.device == self) protected_records.insert(ref_of(op));
        }
    }
    const std::set<Stamp> tail_stamps = [&] {
        const auto all = stamps_of(plan.tail_ops);
        return std::set<Stamp>(all.begin(), all.end());
    }();
    const Lineage outside = lineage_of(plan.tail_ops, [&](const Op& op, const RegisterWrite& write) {
        const RecordMeta* record = record_in(state, op);
        if (!record || write.tag >= record->slots.size()) return false;
        const auto& slot = record->slots[write.tag];
        return slot.has_value() && tail_stamps.contains(slot->stamp);
    });

    for (const auto& page : tail_pages) {
        const auto kept = drop_echoes(page, state, self, protected_records);
        merge_into_beside(state, kept, outside);
        plan.merged_tail.insert(plan.merged_tail.end(), kept.begin(), kept.end());
    }

    // Pending edits the relay already has leave; so do those of refused records.
    std::vector<Op> unpushed;
    for (const auto& op : plan.pending_others) {
        (tail_stamps.contains(op.stamp()) || holds_stamp(state, op) ? plan.pushed : unpushed).push_back(op);
    }
    const auto refused_keys = refused_records(state, unpushed, reads.local);
    for (const auto& op : unpushed) (refused_keys.contains(ref_of(op)) ? plan.refused : plan.kept).push_back(op);
    plan.leaving = stamps_of(plan.refused);
    const auto pushed_stamps = stamps_of(plan.pushed);
    plan.leaving.insert(plan.leaving.end(), pushed_stamps.begin(), pushed_stamps.end());
    merge_into(state, plan.kept);

    std::set<Stamp> tail_forget_stamps;
    for (const auto& op : plan.tail_forgets) tail_forget_stamps.insert(op.stamp());
    for (const auto& op : pending_forgets) {
        const RecordMeta* record = record_in(state, op);
        const bool valid = !tail_forget_stamps.contains(op.stamp()) && record && forgets_over(*record, op.stamp());
        if (valid) {
            plan.valid_forgets.push_back(op);
        } else {
            plan.stale_forgets.push_back(op.stamp());
        }
    }
    return plan;
}

// The adoption's writes: inside the caller's one transaction, or each slice
// its own write with the writer lent between slices.
class Slices {
public:
    Slices(quorvane_storage::Connection& conn, const Engine& engine, bool sliced)
        : conn_(conn), engine_(engine), sliced_(sliced) {}

    // A slice's commit leaves the log's sync to the next commit at full
    // sync, at the latest the adoption's last write, which alone makes the
    // adoption stand: lost to a power cut, the slices since the last sync are
    // as a stop between slices, and the next pass adopts again. The setting
    // is back before the writer is lent, so no other write commits at it.
    template <class Work>
    SyncResult<void> write(Work&& work) {
        if (!sliced_) return std::forward<Work>(work)(conn_);
        {
            const auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open(conn_));
            QV_TRY_VOID(quorvane_storage::write(conn_, std::forward<Work>(work)));
        }
        (void)quorvane_support::faults::point("bootstrap.slice");
        engine_.lend_writer([] {});
        return {};
    }
    // Work that needs neither the notebook nor the engine.
    void apart(const std::function<void()>& work) {
        if (sliced_) {
            engine_.lend_writer(work);
        } else {
            work();
        }
    }
    bool sliced() const noexcept { return sliced_; }

private:
    quorvane_storage::Connection& conn_;
    const Engine& engine_;
    bool sliced_;
};

// What waits here and what is stored, read while the writer is held, both a
// page or a record at a time. `in_snapshot` names the records the snapshot
// holds, `touched` those the tail or the snapshot's copies merge into too.
SyncResult<AdoptionReads> read_before_adopting(quorvane_storage::Connection& conn, std::uint64_t generation,
                                               const std::function<bool(const RecordKey&)>& in_snapshot,
                                               const std::function<bool(const RecordKey&)>& touched,
                                               bool lone_allowed) {
    AdoptionReads reads;
    auto pending = QV_TRY(adoption::read_pending(
        conn, [&](const RecordKey& key) { return in_snapshot(key) || touched(key); }, lone_allowed));
    reads.pending = std::move(pending.whole);
    reads.lone = std::move(pending.lone);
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
            whole = whole || lone->second.refused;
        } else if (!in_snapshot(key)) {
            whole = true;
        }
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

// Whether the plan's state holds, or has a copy of or from, a note a lone
// op writes.
bool lone_meets(const adoption::LoneOps& lone, const State& state) {
    for (const auto& [key, op] : lone) {
        if (state.records.contains(key)) return true;
    }
    for (const auto& [id, copy] : state.conflicts) {
        for (const RecordId* note : {&copy.copy, &copy.original}) {
            if (lone.contains(RecordKey{*note, DocType::note()})) return true;
        }
    }
    return false;
}

// Local records the account no longer has: a kept local version is written
// in place, every other one forgotten.
SyncResult<void> remove_lacking(Slices& slices, const Engine& engine, const AdoptionReads& reads,
                                const NewRecords& records) {
    std::vector<const RecordMeta*> lacking;
    for (const auto& key : reads.stored) {
        if (records.contains(key)) continue;
        const auto whole = reads.local_at.find(key);
        if (whole == reads.local_at.end()) {
            return quorvane_support::fail(
                SyncError::corrupt("a stored record the adoption removes was not read whole"));
        }
        lacking.push_back(&reads.local[whole->second]);
    }
    for (std::size_t from = 0; from < lacking.size(); from += kSliceRecords) {
        const std::size_t to = std::min(lacking.size(), from + kSliceRecords);
        QV_TRY_VOID(slices.write([&](quorvane_storage::Connection& inside) -> SyncResult<void> {
            for (std::size_t i = from; i < to; ++i) {
                const RecordMeta& record = *lacking[i];
                const quorvane_storage::repository::Entry* keep =
                    engine.join_keep() && record.doc.is_note() ? QV_TRY(engine.join_keep()->kept_copy(record))
                                                               : nullptr;
                if (keep) {
                    QV_TRY_VOID(materialise_kept(inside, *keep));
                    QV_TRY_VOID(clear_conflict(inside, record.id, ConflictReason::Text));
                } else {
                    QV_TRY_VOID(forget_record(inside, record.doc, record.id));
                }
                QV_TRY_VOID(store::held::forget(inside, record.doc, record.id));
                QV_TRY_VOID(store::meta::remove(inside, record.doc, record.id));
            }
            return {};
        }));
    }
    return {};
}

// The join keep rows and the text conflicts start again from the
// snapshot's; the copies the merge made are settled.
SyncResult<SettledCopies> restart_conflicts(Slices& slices, const SnapshotOutline& snapshot, State& state,
                                            HlcState& clock, Timestamp now) {
    SettledCopies settled;
    QV_TRY_VOID(slices.write([&](quorvane_storage::Connection& inside) -> SyncResult<void> {
        QV_TRY_VOID(store::kept::clear(inside));
        QV_TRY_VOID(clear_text_conflicts(inside));
        for (const auto& [id, copy] : snapshot.conflicts) QV_TRY_VOID(mark_conflict(inside, copy));
        std::vector<ConflictCopy> new_copies;
        for (const auto& [id, copy] : state.conflicts) {
            if (!snapshot.conflicts.contains(id)) new_copies.push_back(copy);
        }
        settled = QV_TRY(settle_copies(inside, state, new_copies, clock, now));
        return {};
    }));
    return settled;
}

// Snapshot records nothing here touched carry the snapshot's watermark;
// those a forget rewrites are marked after it.
struct Carrying {
    std::set<RecordKey> touched;
    std::set<RecordKey> forgotten;
    const SnapshotOutline* snapshot = nullptr;

    bool carries(const RecordKey& key) const { return !touched.contains(key) && snapshot->holds(key); }
};

Carrying carrying_of(const AdoptionPlan& plan, const SettledCopies& settled, const SnapshotOutline& snapshot) {
    Carrying out;
    out.snapshot = &snapshot;
    for (const std::vector<Op>* ops :
         std::initializer_list<const std::vector<Op>*>{&plan.pending_others, &settled.copy_ops, &plan.tail_ops}) {
        for (const auto& op : *ops) out.touched.insert(RecordKey{op.record, op.doc});
    }
    for (const std::vector<Op>* ops : std::initializer_list<const std::vector<Op>*>{&plan.tail_forgets, &plan.valid_forgets}) {
        for (const auto& op : *ops) out.forgotten.insert(RecordKey{op.record, op.doc});
    }
    return out;
}

// The times the records are written with.
struct WriteTimes {
    std::uint64_t clock_ms = 0;
    std::int64_t now_ms = 0;
};

// The records among `keys` that a slice reads back from the snapshot's
// spool: those neither the state holds nor a lone op makes.
using Spooled = std::vector<std::pair<RecordKey, RecordMeta>>;

std::vector<RecordKey> spooled_keys(const NewRecords& records, std::span<const RecordKey> keys) {
    std::vector<RecordKey> out;
    for (const auto& key : keys) {
        if (!records.state.records.contains(key) && !records.lone_kept(key)) out.push_back(key);
    }
    return out;
}

// Reads only the spool and the snapshot's places, never the state: it may
// run on a thread of its own while a slice changes the state.
SyncResult<Spooled> read_spooled(const snapshot::IndexedSnapshot& indexed, std::vector<RecordKey> keys) {
    Spooled out;
    out.reserve(keys.size());
    for (auto& key : keys) {
        auto record = QV_TRY(indexed.read_at(indexed.places().at(key)));
        out.emplace_back(std::move(key), std::move(record));
    }
    return out;
}

// The next slice's records from the spool, read and decoded on a thread of
// their own while the slice before them is written. The spool is read by one
// thread at a time: nothing else reads it until the answer is taken.
class ReadAhead {
public:
    explicit ReadAhead(const NewRecords& records) : records_(records) {}

    // Starts reading those of `keys` the slice will read back; when no
    // thread can be started, `take` reads them itself.
    void start(std::span<const RecordKey> keys) {
        auto wanted = spooled_keys(records_, keys);
        if (wanted.empty()) return;
        try {
            ahead_ = std::async(std::launch::async, [indexed = records_.indexed, wanted = std::move(wanted)]() mutable {
                return read_spooled(*indexed, std::move(wanted));
            });
        } catch (const std::system_error&) {
            ahead_ = {};
        }
    }
    // The records of `keys` to read back: those read ahead, if `start` was
    // given them.
    SyncResult<Spooled> take(std::span<const RecordKey> keys) {
        if (ahead_.valid()) return ahead_.get();
        auto wanted = spooled_keys(records_, keys);
        if (wanted.empty()) return Spooled{};
        return read_spooled(*records_.indexed, std::move(wanted));
    }

private:
    const NewRecords& records_;
    std::future<SyncResult<Spooled>> ahead_;
};

// Every record of the new state, categories first and all together (their
// shortcuts are settled over the whole set), then the rest in slices. A
// slice's records from the spool are read while the slice before it is
// written and the writer lent after it.
SyncResult<void> write_records(Slices& slices, const Engine& engine, const NewRecords& records,
                               const Carrying& carrying, const WriteTimes& times,
                               const Engine::SliceProgress& progress, const Engine::AdoptionSlice& bounds) {
    State& state = records.state;
    const std::vector<RecordKey> order = records.order();
    std::size_t categories = 0;
    while (categories < order.size() && order[categories].doc.is_category()) ++categories;
    const auto slice_end = [&](std::size_t from) {
        if (from == 0 && categories > 0) return categories;
        std::size_t to = from;
        std::size_t bytes = 0;
        while (to < order.size() && (to == from || (to - from < bounds.records && bytes < bounds.text_bytes))) {
            bytes += records.text_bytes(order[to]);
            ++to;
        }
        return to;
    };
    const std::span<const RecordKey> keys(order);
    const std::uint64_t total = order.size();
    std::uint64_t written = 0;
    ReadAhead ahead(records);
    for (std::size_t from = 0; from < order.size();) {
        const std::size_t to = slice_end(from);
        Spooled spooled = QV_TRY(ahead.take(keys.subspan(from, to - from)));
        // The next slice's keys are chosen before this slice moves its own
        // records out of the state and back.
        if (const std::size_t next = slice_end(to); next > to) ahead.start(keys.subspan(to, next - to));
        QV_TRY_VOID(slices.write(
            [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
                WorkingSet slice;
                std::vector<RecordKey> read_back;  // read from the spool or the outbox for this slice alone
                std::vector<std::pair<RecordKey, const adoption::LoneOp*>> lone;
                for (std::size_t i = from; i < to; ++i) {
                    if (auto held = state.records.extract(order[i])) {
                        slice.insert(std::move(held));
                        continue;
                    }
                    read_back.push_back(order[i]);
                    if (const auto* kept = records.lone_kept(order[i])) lone.emplace_back(order[i], kept);
                }
                for (auto& [key, record] : spooled) slice.emplace(key, std::move(record));
                if (!lone.empty()) {
                    for (auto& [key, record] : QV_TRY(adoption::rebuilt(inside, lone))) {
                        slice.insert_or_assign(key, std::move(record));
                    }
                }
                auto persisted = persist_records(inside, slice, times.clock_ms, engine.join_keep(), times.now_ms);
                std::vector<RecordKey> carried;
                for (auto& [key, record] : slice) {
                    if (carrying.carries(key) && !carrying.forgotten.contains(key)) carried.push_back(key);
                }
                for (const auto& key : read_back) slice.erase(key);
                while (!slice.empty()) state.records.insert(slice.extract(slice.begin()));
                QV_TRY_VOID(std::move(persisted));
                QV_TRY_VOID(store::meta::mark_carried(inside, carried,
                                                      static_cast<std::int64_t>(carrying.snapshot->watermark),
                                                      static_cast<std::int64_t>(times.clock_ms)));
                return {};
            }));
        written += to - from;
        from = to;
        if (slices.sliced() && progress) progress(written, total);
    }
    return {};
}

// The edits other writers made while the slices ran: replayed onto the new
// state unless their record is refused, and written again.
SyncResult<void> fold_in_edits_made_meanwhile(quorvane_storage::Connection& inside, const Engine& engine,
                                              const AdoptionReads& reads, const NewRecords& records,
                                              const WriteTimes& times) {
    State& state = records.state;
    std::vector<Op> fresh;
    for (std::int64_t after = reads.last_seq;;) {
        auto page = QV_TRY(store::outbox::pending_after(inside, after, kSliceRecords));
        for (auto& waiting : page) {
            after = std::max(after, waiting.seq);
            fresh.push_back(std::move(waiting.op));
        }
        if (page.size() < kSliceRecords) break;
    }
    // Forgets queued meanwhile simply wait in the outbox.
    auto [fresh_others, fresh_forgets] = split_forgets(fresh);
    if (fresh_others.empty()) return {};
    std::set<RecordKey> fresh_keys;
    for (const auto& op : fresh_others) fresh_keys.insert(RecordKey{op.record, op.doc});
    QV_TRY_VOID(records.hold_records_of(fresh_others));
    QV_TRY_VOID(records.hold_lone_of(inside, fresh_others));
    std::vector<RecordMeta> before;
    for (const auto& key : reads.stored) {
        if (!fresh_keys.contains(key)) continue;
        if (auto record = reads.before(key)) before.push_back(std::move(*record));
    }
    const auto refused_keys = refused_records(state, fresh_others, before);
    std::vector<Op> replayed;
    std::vector<Op> refused_fresh;
    for (const auto& op : fresh_others) (refused_keys.contains(ref_of(op)) ? refused_fresh : replayed).push_back(op);
    QV_TRY_VOID(store::outbox::ack(inside, stamps_of(refused_fresh)));
    merge_into(state, replayed);
    WorkingSet again;
    for (const auto& key : fresh_keys) {
        const auto found = state.records.find(key);
        if (found != state.records.end()) {
            again.emplace(key, found->second);
            continue;
        }
        // A record the new state lacks, written meanwhile and refused.
        QV_TRY_VOID(forget_record(inside, key.doc, key.id));
        QV_TRY_VOID(store::held::forget(inside, key.doc, key.id));
        QV_TRY_VOID(store::meta::remove(inside, key.doc, key.id));
    }
    QV_TRY_VOID(persist_records(inside, again, times.clock_ms, engine.join_keep(), times.now_ms));
    QV_TRY_VOID(store::held::hold_written_on(inside, replayed, times.clock_ms));
    return {};
}

// The outbox, the held texts, the forgets, the marks of the forgotten and
// the copy notes' ops; then the cursor.
SyncResult<void> store_outbox_and_cursor(quorvane_storage::Connection& inside, const AdoptionReads& reads,
                                         const AdoptionPlan& plan, State& state, const Carrying& carrying,
                                         const SettledCopies& settled, const WriteTimes& times, Timestamp now,
                                         std::span<const std::vector<Op>> tail, std::string_view cursor) {
    // The lone ops leave as the plan's refused ones do, and are held as its kept ones are.
    std::vector<Stamp> leaving = plan.leaving;
    std::vector<Op> lone_kept;
    for (const auto& [key, lone] : reads.lone) {
        if (lone.refused) {
            leaving.push_back(lone.stamp);
        } else if (lone.text_base) {
            lone_kept.push_back(adoption::outline_of(key, lone));
        }
    }
    QV_TRY_VOID(store::outbox::ack(inside, leaving));
    QV_TRY_VOID(store::outbox::ack(inside, plan.stale_forgets));
    QV_TRY_VOID(store::held::hold_written_on(inside, plan.merged_tail, plan.kept, times.clock_ms));
    QV_TRY_VOID(store::held::hold_written_on(inside, lone_kept, times.clock_ms));
    QV_TRY(forget_listed(inside, state, plan.tail_forgets));
    QV_TRY(forget_listed(inside, state, plan.valid_forgets));
    QV_TRY_VOID(store::held::hold_pushed(inside, plan.pushed, times.clock_ms));
    std::vector<RecordKey> carried;
    for (const auto& key : carrying.forgotten) {
        if (carrying.carries(key)) carried.push_back(key);
    }
    const SnapshotOutline& snapshot = *carrying.snapshot;
    QV_TRY_VOID(store::meta::mark_carried(inside, carried, static_cast<std::int64_t>(snapshot.watermark),
                                          static_cast<std::int64_t>(times.clock_ms)));
    for (const auto& op : settled.copy_ops) QV_TRY(store::outbox::enqueue(inside, op, now));

    QV_TRY_VOID(store::cursor::set_snapshot(inside, static_cast<std::int64_t>(snapshot.generation),
                                            static_cast<std::int64_t>(snapshot.watermark)));
    QV_TRY_VOID(store::cursor::set_cursor(inside, cursor));
    // What this device holds as read starts again at the snapshot: the tail,
    // read page after page from its watermark.
    QV_TRY_VOID(store::read_ops::forget_all(inside));
    std::uint64_t from = snapshot.watermark;
    for (const auto& page : tail) {
        QV_TRY_VOID(store::read_ops::record(inside, page, from));
        from += page.size();
    }
    return {};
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
        return bootstrap_inside(inside, now, snapshot::Snapshot(snapshot), nullptr, tail, cursor, false);
    });
}

SyncResult<Bootstrapped> Engine::bootstrap_in_slices(quorvane_storage::Connection& conn, Timestamp now,
                                                     snapshot::IndexedSnapshot snapshot,
                                                     std::span<const std::vector<Op>> tail, std::string_view cursor) {
    if (const auto& newest = snapshot.max_stamp()) clock_.observe(*newest, now);
    for (const auto& page : tail) {
        for (const auto& op : page) clock_.observe(op.stamp(), now);
    }
    snapshot::Snapshot held{std::move(snapshot.held), snapshot.generation, snapshot.watermark};
    // Each slice writes a few megabytes of rows, metadata and index: with
    // the wide cache none of it is spilled to the log before its commit and
    // read back, and the pages the next slice goes on from stay in memory.
    const auto cache = QV_TRY(quorvane_storage::WideCache::open(conn));
    // Each slice adds about 2,000 pages to the log: at the writer's own mark
    // every fourth slice's commit would copy its pages and sync the file
    // inside the writer's turn. With a longer log the background passes copy
    // and sync nearly all of it first.
    const auto log = QV_TRY(quorvane_storage::LongLog::open(conn, kAdoptionLogPages));
    return bootstrap_inside(conn, now, std::move(held), &snapshot, tail, cursor, true);
}

SyncResult<Bootstrapped> Engine::bootstrap_inside(quorvane_storage::Connection& conn, Timestamp now,
                                                  snapshot::Snapshot snapshot,
                                                  const snapshot::IndexedSnapshot* indexed,
                                                  std::span<const std::vector<Op>> tail, std::string_view cursor,
                                                  bool sliced) {
    const DeviceId self = clock_.device();
    Slices slices(conn, *this, sliced);
    // What the plan merges into besides the outbox: the snapshot's records,
    // the tail's and the snapshot's copies and their originals. Outbox ops on
    // any other note, one to a note, stay in the outbox until their slice.
    std::set<RecordKey> merged_into;
    for (const auto& page : tail) {
        for (const auto& op : page) merged_into.insert(RecordKey{op.record, op.doc});
    }
    for (const auto& [id, copy] : snapshot.state.conflicts) {
        merged_into.insert(RecordKey{copy.copy, DocType::note()});
        merged_into.insert(RecordKey{copy.original, DocType::note()});
    }
    const auto in_snapshot = [&](const RecordKey& key) {
        return snapshot.state.records.contains(key) || (indexed && indexed->places().contains(key));
    };
    const auto touched = [&](const RecordKey& key) { return merged_into.contains(key); };
    AdoptionReads reads = QV_TRY(read_before_adopting(conn, snapshot.generation, in_snapshot, touched, sliced));
    SnapshotOutline outline;
    const std::uint64_t snapshot_records = indexed ? indexed->places().size() : snapshot.state.records.size();
    AdoptionPlan plan;
    // The state is moved from only by the plan: the outline reads the snapshot first.
    const auto make_plan = [&](State&& snapshot_state) -> SyncResult<void> {
        SyncResult<void> held;
        slices.apart([&] {
            outline = indexed ? outline_of(snapshot, *indexed) : outline_of(snapshot);
            // From an indexed snapshot the plan needs the records the tail, the
            // pending edits and the forgets touch; it reads no other.
            held = [&]() -> SyncResult<void> {
                const NewRecords part{snapshot_state, indexed};
                for (const auto& page : tail) QV_TRY_VOID(part.hold_records_of(page));
                QV_TRY_VOID(part.hold_records_of(reads.pending));
                return {};
            }();
            if (held) plan = plan_adoption(reads, std::move(snapshot_state), tail, self);
        });
        return held;
    };
    if (reads.lone.empty()) {
        QV_TRY_VOID(make_plan(std::move(snapshot.state)));
    } else {
        QV_TRY_VOID(make_plan(State(snapshot.state)));
        // A copy the tail's merge made of a note a lone op writes: that op
        // is read whole after all and the plan made again.
        if (lone_meets(reads.lone, plan.state)) {
            reads = QV_TRY(read_before_adopting(conn, snapshot.generation, in_snapshot, touched, false));
            QV_TRY_VOID(make_plan(std::move(snapshot.state)));
        }
    }
    State& state = plan.state;
    const NewRecords records{state, indexed, &reads.lone};
    // The copies' settling reads their notes and originals.
    QV_TRY_VOID(records.hold_copies());

    QV_TRY_VOID(remove_lacking(slices, *this, reads, records));
    const SettledCopies settled = QV_TRY(restart_conflicts(slices, outline, state, clock_, now));
    const WriteTimes times{physical_of(clock_.last()),
                           std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count()};
    const Carrying carrying = carrying_of(plan, settled, outline);
    QV_TRY_VOID(write_records(slices, *this, records, carrying, times, slice_progress_, adoption_slice_));

    // Last, in one write: the edits other writers made while the slices ran,
    // the outbox, the held texts, the forgets and the cursor.
    const auto last = [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
        if (slices.sliced()) QV_TRY_VOID(fold_in_edits_made_meanwhile(inside, *this, reads, records, times));
        QV_TRY_VOID(store_outbox_and_cursor(inside, reads, plan, state, carrying, settled, times, now, tail, cursor));
        QV_TRY_VOID(save_clock(inside));
        QV_TRY_VOID(store::cursor::clear_pushed_delete_head(inside));
        // As the delete head: what was pushed before the adoption is the
        // adopted account's to hold, and is not sent to it again.
        QV_TRY_VOID(store::pushed::forget_all(inside));
        return {};
    };
    if (sliced) {
        QV_TRY_VOID(quorvane_storage::write(conn, last));
    } else {
        QV_TRY_VOID(last(conn));
    }
    const std::uint64_t lone_kept = reads.lone_kept();
    return Bootstrapped{snapshot_records, outline.conflicts.size(), plan.kept.size() + lone_kept,
                        plan.refused.size() + (reads.lone.size() - lone_kept)};
}

}  // namespace quorvane_sync::engine
