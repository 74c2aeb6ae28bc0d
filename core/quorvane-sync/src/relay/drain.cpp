#include <algorithm>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/log_apart.hpp"
#include "quorvane_storage/write.hpp"
#include "backup/pass_writes.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "store/pushed.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "pass_steps.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

// The write after the relay accepted a batch: the delete head (the position
// the push answered), the acknowledgement and the held texts, with the batch
// kept until it comes back and the pushed head raised to that position,
// together or not at all.
//
// Its commit leaves the log's sync to later. Lost to a power cut, it goes
// with every commit after it, as if the process had stopped before it: the
// batch waits in the outbox again and is pushed again under the same op ids,
// which the relay logs once. Nothing sent later depends on it, so the next
// push does not sync the log for it (its scope is not counted).
quorvane_support::Result<void, SyncError> record_accepted_batch(quorvane_storage::Connection& conn,
                                                                std::span<const Op> batch,
                                                                std::span<const quorvane_storage::Bytes> bodies,
                                                                bool held_delete, std::uint64_t head,
                                                                quorvane_storage::domain::Timestamp now) {
    const auto stamps = crypto::envelope::batch_stamps(batch);
    const std::optional<std::uint64_t> delete_head = held_delete ? std::optional(head) : std::nullopt;
    const auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open_uncounted(conn));
    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> quorvane_support::Result<void, SyncError> {
        QV_TRY_VOID(backup::pass_writes::after_push_in(inside, delete_head, stamps, physical_ms_of(now), batch));
        return store::pushed::keep(inside, batch, bodies, head);
    });
}

using Placed = quorvane_storage::sync_outbox_rows::Placed;

// Batches' worth of the queue's first rows listed as durable at each sync of
// the log: read just before the sync began, every row listed was committed
// before it, so a later batch made only of listed rows needs no sync.
constexpr std::uint64_t kDurableReach = 16;

// Whether `rows` are a run of `durable`, the same positions and stamps.
bool all_durable(std::span<const Placed> rows, std::span<const Placed> durable) {
    if (rows.empty()) return true;
    const auto at = std::lower_bound(durable.begin(), durable.end(), rows.front().seq,
                                     [](const Placed& row, std::int64_t seq) { return row.seq < seq; });
    if (static_cast<std::size_t>(durable.end() - at) < rows.size()) return false;
    return std::equal(rows.begin(), rows.end(), at);
}

// Once a batch is sealed its ops are kept only for the record of its push,
// which reads their stamps, records and kinds and their writes' tags and
// bases (the held texts are named by them), and keeps the stored bodies
// beside them: the texts they carry go, so the batch on the wire, the one
// accepted before it and the one read ahead hold no third copy of them. Ops
// without a body each keep their texts, for the record to encode them.
void drop_texts(std::span<Op> ops, std::span<const quorvane_storage::Bytes> bodies) {
    if (bodies.size() != ops.size()) return;
    for (auto& op : ops) {
        for (auto& write : op.writes) {
            if (auto* text = std::get_if<std::string>(&write.value.value)) std::string().swap(*text);
        }
    }
}

// The batch after the one on the wire: its rows read once that push is
// sent, before the writer is lent for its wait, their ops decoded and sealed
// on a thread of their own while the push waits for its answer. Sent only
// if, once the batch before is recorded, the queue still starts with exactly
// these rows (which is what the batch's own read would read then); else it
// is read again.
struct Ahead {
    store::outbox::Batch batch;
    std::vector<SealedOp> sealed;
    // Every op of the batch is durable: its rows were listed as durable, or
    // the thread synced the log apart after they were read (they were
    // committed before the read). The batch goes without the writer syncing.
    bool synced = false;
    // The rows listed anew, read just before that sync: the drain's list
    // from here on.
    std::optional<std::vector<Placed>> durable;
};

// Nothing when the rows cannot be read, do not fill a batch, or the thread
// cannot start: the next batch is then read in its turn, as without it.
// With `log` (the writer's log opened apart, used by this thread alone until
// the answer is taken) and rows past those listed in `durable` (left as it
// is until then), the rows ahead are listed again and the thread syncs the
// log, off the writer.
std::future<std::optional<Ahead>> read_ahead(const PassContext& pass, quorvane_storage::Connection& conn,
                                              quorvane_storage::LogApart* log, const std::vector<Placed>& durable,
                                              std::int64_t after, std::uint64_t size) {
    auto rows = store::outbox::rows_after(conn, after, size);
    if (!rows || rows->size() != size) return {};
    std::optional<std::vector<Placed>> listed;
    if (log != nullptr &&
        (durable.empty() || rows->front().seq < durable.front().seq || rows->back().seq > durable.back().seq)) {
        auto placed = store::outbox::placed_first(conn, size * kDurableReach);
        if (placed) listed = std::move(*placed);
    }
    try {
        return std::async(std::launch::async, [&key = pass.key, &durable, log, listed = std::move(listed),
                                               rows = std::move(*rows)]() mutable {
            auto batch = store::outbox::batch_decoded(std::move(rows));
            if (!batch) return std::optional<Ahead>{};
            std::vector<Op> ops;
            ops.reserve(batch->pending.size());
            for (auto& waiting : batch->pending) ops.push_back(std::move(waiting.op));
            Ahead ahead{std::move(*batch), crypto::envelope::seal_batch(key, ops), false, std::nullopt};
            drop_texts(ops, ahead.batch.bodies);
            for (std::size_t i = 0; i < ops.size(); ++i) ahead.batch.pending[i].op = std::move(ops[i]);
            const auto placed = store::outbox::placed_of(ahead.batch.pending);
            ahead.synced = all_durable(placed, durable);
            // A sync that fails proves nothing: the writer syncs in its turn.
            if (!ahead.synced && listed && log->sync()) {
                ahead.synced = all_durable(placed, *listed);
                ahead.durable = std::move(listed);
            }
            return std::optional<Ahead>{std::move(ahead)};
        });
    } catch (const std::system_error&) {
        return {};
    }
}

// The writer's log opened apart for the batches read ahead; none when it
// cannot be (those batches then sync on the writer, as the others do).
std::optional<quorvane_storage::LogApart> log_apart(quorvane_storage::Connection& conn) {
    auto opened = quorvane_storage::LogApart::open(conn);
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

// A batch the relay accepted whose record is not written yet: it is written
// while the next batch is on the wire, or before the queue is read in turn.
struct Accepted {
    std::vector<Op> ops;
    std::vector<quorvane_storage::Bytes> bodies;
    std::vector<quorvane_storage::sync_outbox_rows::Placed> placed;
    bool held_delete = false;
    std::uint64_t head = 0;
};

// Writes the accepted batch's record, if one waits, and counts its ops.
quorvane_support::Result<void, SyncError> record(quorvane_storage::Connection& conn, std::optional<Accepted>& accepted,
                                                 quorvane_storage::domain::Timestamp now, std::uint64_t& pushed) {
    if (!accepted) return {};
    const Accepted batch = std::move(*accepted);
    accepted.reset();
    QV_TRY_VOID(record_accepted_batch(conn, batch.ops, batch.bodies, batch.held_delete, batch.head, now));
    pushed += batch.ops.size();
    return {};
}

// Whether the queue starts with the accepted batch not yet recorded (when
// one waits), then with exactly `next`: once that record is written, the
// queue starts with `next`.
quorvane_support::Result<bool, SyncError> leads_after(quorvane_storage::Connection& conn,
                                                      const std::optional<Accepted>& accepted,
                                                      std::span<const store::outbox::Pending> next) {
    if (!accepted) return store::outbox::leads_with(conn, next);
    std::vector<quorvane_storage::sync_outbox_rows::Placed> expected = accepted->placed;
    auto then = store::outbox::placed_of(next);
    expected.insert(expected.end(), std::make_move_iterator(then.begin()), std::make_move_iterator(then.end()));
    return store::outbox::leads_with(conn, expected);
}


}  // namespace

bool push_waits_after(const RelayError& refusal) {
    switch (refusal.kind) {
        case RelayError::Kind::TooLarge:
        case RelayError::Kind::RateLimited:
        case RelayError::Kind::Unavailable:
        case RelayError::Kind::Transport: return true;
        default: return false;
    }
}

DriveResult<Drained> drain(const PassContext& pass, quorvane_storage::Connection& conn, const RelayDeviceId& device,
                           std::uint64_t batch, std::uint64_t pushed_so_far) {
    std::uint64_t pushed = pushed_so_far;
    return steps::drain_counting(pass, conn, device, batch, pushed);
}

DriveResult<Drained> steps::drain_counting(const PassContext& pass, quorvane_storage::Connection& conn,
                                           const RelayDeviceId& device, std::uint64_t batch, std::uint64_t& pushed) {
    // Shrinks while the relay refuses batches as too large; kept for the rest
    // of this drain once a smaller batch went through.
    std::uint64_t size = std::max<std::uint64_t>(batch, 1);
    std::optional<Ahead> ahead;
    std::optional<quorvane_storage::LogApart> log = log_apart(conn);
    // The batch before, accepted: its record is written while this one is
    // on the wire. A stop before it is written leaves both batches waiting,
    // to be pushed again under the same op ids, which the relay logs once.
    std::optional<Accepted> accepted;
    // Where the count of deferred scopes stood, none open, when this drain
    // last synced the log.
    std::optional<std::uint64_t> synced_at;
    // The rows listed at the drain's last sync of the log, each durable.
    std::vector<Placed> durable_rows;
    for (;;) {
        store::outbox::Batch read;
        std::vector<SealedOp> sealed;
        bool durable = false;
        if (ahead && ahead->batch.pending.size() == size && QV_TRY(leads_after(conn, accepted, ahead->batch.pending))) {
            read = std::move(ahead->batch);
            sealed = std::move(ahead->sealed);
            durable = ahead->synced;
        } else {
            // Read in its turn, with the batch before recorded first.
            QV_TRY_VOID(record(conn, accepted, pass.now, pushed));
            read = QV_TRY(store::outbox::pending_batch(conn, size));
        }
        ahead.reset();
        std::vector<store::outbox::Pending>& pending = read.pending;
        if (pending.empty()) return Drained{pushed, 0, false, std::nullopt};

        auto placed = store::outbox::placed_of(pending);
        std::vector<Op> ops;
        ops.reserve(pending.size());
        bool held_delete = false;
        for (auto& waiting : pending) {
            held_delete = held_delete || waiting.op.is_delete;
            ops.push_back(std::move(waiting.op));
        }
        auto merged = QV_TRY(merged_to(conn));
        // Ops queued by commits that left the log's sync to later (a pulled
        // page's conflict copies, a note saved while the writer was lent)
        // are durable before a relay may hold them. A batch whose rows were
        // listed at a sync is; so is one read ahead once the log was synced
        // apart after its read. Else, once this drain has synced the log, it
        // syncs again only when such a commit may have come since: its own
        // records leave nothing to sync for, and every other commit synced
        // itself.
        durable = durable || all_durable(placed, durable_rows);
        const quorvane_storage::DeferredScopes scopes = quorvane_storage::deferred_scopes();
        if (!durable && (!synced_at || scopes.open > 0 || scopes.moves != *synced_at)) {
            auto listed = store::outbox::placed_first(conn, size * kDurableReach);
            QV_TRY_VOID(quorvane_storage::sync_log(conn));
            synced_at = scopes.open == 0 ? std::optional(scopes.moves) : std::nullopt;
            if (listed) durable_rows = std::move(*listed);
        }
        if (sealed.empty()) sealed = crypto::envelope::seal_batch(pass.key, ops);
        drop_texts(ops, read.bodies);
        // While the batch is on the wire: the rows after it are read and
        // sealed on a thread of their own, and the batch before is recorded.
        // Neither changes what the push sends, and the rows after this batch
        // are the same before and after the record before it.
        std::future<std::optional<Ahead>> next;
        std::optional<SyncError> unrecorded;
        auto head = pass.relay.push_meanwhile(PushRequest{device, std::move(sealed), merged}, [&] {
            if (pending.size() == size)
                next = read_ahead(pass, conn, log ? &*log : nullptr, durable_rows, pending.back().seq, size);
            if (auto done = record(conn, accepted, pass.now, pushed); !done) unrecorded = std::move(done).error();
        });
        if (next.valid()) ahead = next.get();
        if (ahead && ahead->durable) durable_rows = std::move(*ahead->durable);
        if (unrecorded) return fail(DriveError(std::move(*unrecorded)));
        if (!head) {
            const auto& refusal = head.error();
            if (refusal.kind == RelayError::Kind::QuotaExceeded) {
                auto left = QV_TRY(store::outbox::len(conn));
                return Drained{pushed, left, true, std::nullopt};
            }
            if (refusal.kind == RelayError::Kind::TooLarge && ops.size() > 1) {
                size = (static_cast<std::uint64_t>(ops.size()) + 1) / 2;
                continue;
            }
            if (push_waits_after(refusal)) {
                auto left = QV_TRY(store::outbox::len(conn));
                return Drained{pushed, left, false, refusal};
            }
            return fail(DriveError(refusal));
        }
        accepted = Accepted{std::move(ops), std::move(read.bodies), std::move(placed), held_delete, *head};
    }
}

}  // namespace quorvane_sync::relay
