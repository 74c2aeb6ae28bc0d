#include <algorithm>
#include <vector>

#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/write.hpp"
#include "backup/pass_writes.hpp"
#include "quorvane_sync/crypto/envelope.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/position.hpp"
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
quorvane_support::Result<void, SyncError> record_accepted_batch(quorvane_storage::Connection& conn,
                                                                std::span<const Op> batch, bool held_delete,
                                                                std::uint64_t head,
                                                                quorvane_storage::domain::Timestamp now) {
    const auto stamps = crypto::envelope::batch_stamps(batch);
    const std::optional<std::uint64_t> delete_head = held_delete ? std::optional(head) : std::nullopt;
    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> quorvane_support::Result<void, SyncError> {
        QV_TRY_VOID(backup::pass_writes::after_push_in(inside, delete_head, stamps, physical_ms_of(now), batch));
        return store::pushed::keep(inside, batch, head);
    });
}

}  // namespace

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
    for (;;) {
        auto pending = QV_TRY(store::outbox::pending(conn, size));
        if (pending.empty()) return Drained{pushed, 0, false};

        std::vector<Op> ops;
        ops.reserve(pending.size());
        bool held_delete = false;
        for (auto& waiting : pending) {
            held_delete = held_delete || waiting.op.is_delete;
            ops.push_back(std::move(waiting.op));
        }
        auto merged = QV_TRY(merged_to(conn));
        // Ops queued by commits that left the log's sync to later (a pulled
        // page's conflict copies) are durable before a relay may hold them.
        QV_TRY_VOID(quorvane_storage::sync_log(conn));
        auto head = pass.relay.push(PushRequest{device, crypto::envelope::seal_batch(pass.key, ops), merged});
        if (!head) {
            const auto& refusal = head.error();
            if (refusal.kind == RelayError::Kind::QuotaExceeded) {
                auto left = QV_TRY(store::outbox::len(conn));
                return Drained{pushed, left, true};
            }
            if (refusal.kind == RelayError::Kind::TooLarge && ops.size() > 1) {
                size = (static_cast<std::uint64_t>(ops.size()) + 1) / 2;
                continue;
            }
            return fail(DriveError(refusal));
        }
        QV_TRY_VOID(record_accepted_batch(conn, ops, held_delete, *head, pass.now));
        pushed += ops.size();
    }
}

}  // namespace quorvane_sync::relay
