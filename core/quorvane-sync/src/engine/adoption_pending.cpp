/*
 * Splits the outbox into ops held whole and lone note ops kept as small summaries, in one pass
 * over its pages. read_pending makes the split, outline_of turns a summary back into an op without
 * values, and rebuilt reads the real ops again by queue position and merges them. A summary is
 * only good while its op still waits at that position, which rebuilt checks.
 */
#include "engine/adoption_pending.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane_sync::engine::adoption {

namespace {

// The outbox is read this many ops at a time.
constexpr std::uint64_t kPendingPage = 512;
constexpr std::uint8_t kNoteTextTag = 1;

// Keeps the base of the text register alone, while text_bytes adds up every string value,
// whichever register it is for.
LoneOp lone_of(std::int64_t seq, const Op& op) {
    LoneOp lone;
    lone.seq = seq;
    lone.stamp = op.stamp();
    for (const auto& write : op.writes) {
        lone.tags.set(write.tag);
        if (write.tag == kNoteTextTag) lone.text_base = write.base;
        if (const auto* text = std::get_if<std::string>(&write.value.value)) lone.text_bytes += text->size();
    }
    return lone;
}

// Reads the queue a page at a time, handing each op to `each`; answers the
// newest position read (0 for an empty queue).
template <class Each>
SyncResult<std::int64_t> each_waiting(quorvane_storage::Connection& conn, Each&& each) {
    // Starting from the lowest value leaves even a position of zero or below to be read; the
    // answer is raised to 0 at the end.
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        auto page = QV_TRY(store::outbox::pending_after(conn, last, kPendingPage));
        if (page.empty()) return std::max<std::int64_t>(last, 0);
        for (auto& waiting : page) {
            last = std::max(last, waiting.seq);
            each(waiting);
        }
        // A short page is the last: 1000 ops take pages of 512 and 488, while 1024 ops take two
        // full pages and an empty one.
        if (page.size() < kPendingPage) return std::max<std::int64_t>(last, 0);
    }
}

}  // namespace

SyncResult<PendingRead> read_pending(quorvane_storage::Connection& conn,
                                     const std::function<bool(const RecordKey&)>& touched, bool lone_allowed) {
    PendingRead out;
    std::vector<store::outbox::Pending> whole;
    // Records an op held whole touches: any later op of theirs is held whole too.
    std::set<RecordKey> entangled;
    // Lone ops that a later op of their record made whole, read again below.
    std::vector<std::int64_t> demoted;
    out.last_seq = QV_TRY(each_waiting(conn, [&](store::outbox::Pending& waiting) {
        const Op& op = waiting.op;
        const RecordKey key{op.record, op.doc};
        const bool may_be_lone = lone_allowed && op.doc.is_note() && !is_forget(op) && !entangled.contains(key) &&
                                 !touched(key);
        if (may_be_lone) {
            // try_emplace leaves an existing entry as it was, so a failed insert still gives the
            // position of the note's earlier op. With ops at 4, 7 and 9 on one note, 4 starts as
            // lone, 7 demotes it, and 9 finds the note entangled and goes straight to whole.
            const auto [at, added] = out.lone.try_emplace(key, lone_of(waiting.seq, op));
            if (added) return;
            demoted.push_back(at->second.seq);
            out.lone.erase(at);
        } else if (const auto at = out.lone.find(key); at != out.lone.end()) {
            demoted.push_back(at->second.seq);
            out.lone.erase(at);
        }
        entangled.insert(key);
        whole.push_back(std::move(waiting));
    }));
    // Demoted ops kept only their summary, so they are fetched again. They land behind later ops,
    // as in 7, 9, 4, and the sort restores queue order.
    if (!demoted.empty()) {
        for (auto& waiting : QV_TRY(store::outbox::pending_at(conn, demoted))) whole.push_back(std::move(waiting));
        std::sort(whole.begin(), whole.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    }
    out.whole.reserve(whole.size());
    for (auto& waiting : whole) out.whole.push_back(std::move(waiting.op));
    return out;
}

Op outline_of(const RecordKey& key, const LoneOp& lone) {
    Op op{lone.stamp.hlc, lone.stamp.device, key.id, key.doc, false, {}};
    for (std::size_t tag = 0; tag < lone.tags.size(); ++tag) {
        if (!lone.tags.test(tag)) continue;
        const auto base = tag == kNoteTextTag ? lone.text_base : std::nullopt;
        op.writes.push_back(RegisterWrite{static_cast<std::uint8_t>(tag), base, RegisterValue{}});
    }
    return op;
}

// Rows are matched to the entries by index, so the entries must stand in the order in which
// pending_at answers. The LoneOp pointers must stay valid throughout the call.
SyncResult<std::map<RecordKey, RecordMeta>> rebuilt(quorvane_storage::Connection& conn,
                                                    const std::vector<std::pair<RecordKey, const LoneOp*>>& lone) {
    std::vector<std::int64_t> seqs;
    seqs.reserve(lone.size());
    for (const auto& [key, op] : lone) seqs.push_back(op->seq);
    auto read = QV_TRY(store::outbox::pending_at(conn, seqs));
    if (read.size() != lone.size()) {
        return quorvane_support::fail(SyncError::corrupt("an op the adoption kept no longer waits in the outbox"));
    }
    State made;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const Op& op = read[i].op;
        // Position, record and stamp must all agree, or the plan made from the summary would be
        // carried out with a different op.
        if (read[i].seq != lone[i].second->seq || RecordKey{op.record, op.doc} != lone[i].first ||
            op.stamp() != lone[i].second->stamp) {
            return quorvane_support::fail(
                SyncError::corrupt("the outbox holds another op where the adoption kept one"));
        }
        merge_into(made, std::span<const Op>(&op, 1));
    }
    return std::move(made.records);
}

}  // namespace quorvane_sync::engine::adoption
