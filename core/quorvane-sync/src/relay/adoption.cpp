/*
 * Brings a device to the state the relay holds, by taking its snapshot and then the log tail after
 * that snapshot's watermark. One path, from bootstrap through adopt_snapshot_if_any to adopt_once,
 * works against an open notebook: it checks the relay's log against what this device has already
 * read and pushed before the engine adopts anything. The other splits the work: read_account
 * fetches snapshot and tail without a notebook, and the AccountRead it returns can later be
 * adopted or merged into a plain State. In both, the op at the tail's end is stored after the
 * engine has taken the new cursor, so the two describe the same position.
 */
#include "quorvane_sync/relay/adoption.hpp"

#include <algorithm>
#include <string>

#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/store/cursor.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

std::string as_decimal(std::uint64_t value) { return std::to_string(value); }

DriveError behind_failure(std::string text) { return DriveError(RelayError::relay_behind(std::move(text))); }

// The stored delete head, an unreadable one counting as none.
quorvane_support::Result<std::uint64_t, DriveError> delete_head_or_zero(quorvane_storage::Connection& conn) {
    auto head = store::cursor::pushed_delete_head(conn);
    if (head) return *head;
    // Only corruption becomes zero, which lets the later `end < head` test pass for any log end;
    // other errors still stop the adoption.
    if (head.error().is<SyncError::Corrupt>()) return std::uint64_t{0};
    return fail(std::move(head).error());
}

// Pairs the tail's last op with the position the tail ends at. A tail without one gives nullopt,
// which is handed to set_cursor_op all the same.
std::optional<store::cursor::CursorOp> cursor_op_of(const Tail& tail) {
    if (!tail.last_op) return std::nullopt;
    return store::cursor::CursorOp{tail.cursor.position, *tail.last_op};
}

}  // namespace

quorvane_support::Result<Adoption, DriveError> adopt_once(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                          const SyncRelay& relay, const AccountKey& key,
                                                          quorvane_storage::domain::Timestamp now,
                                                          std::uint32_t page) {
    auto row = QV_TRY(store::cursor::load(conn));
    if (!row) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
    const auto state = std::move(*row);
    // The download, its decoding and the log after it need no notebook: the
    // writer is lent meanwhile.
    // The opened chunks wait beside the notebook, on its own disk.
    const auto spool_folder = snapshot::Spool::folder_of(conn);
    // decltype only names the result type, so nothing is downloaded here; the optional gives the
    // lambda a place to leave a result that outlives it.
    std::optional<decltype(download_snapshot_indexed(relay, key, 0))> fetched;
    engine.lend_writer([&] {
        // The stored generation is signed: without the clamp, -1 would turn into
        // 18446744073709551615 in the cast instead of 0.
        fetched.emplace(download_snapshot_indexed(relay, key, static_cast<std::uint64_t>(std::max<std::int64_t>(state.generation, 0)),
                                          spool_folder));
    });
    auto& downloaded = *fetched;
    // Two layers are unwrapped: the outer one is a failed download, the inner one a relay with no
    // snapshot to give, which is an ordinary outcome.
    if (!downloaded) return fail(std::move(downloaded).error());
    if (!*downloaded) return Adoption{Adoption::NoSnapshot{}};
    auto& snapshot = **downloaded;
    if (!state.relay_device) return fail(DriveError(RelayError::of(RelayError::Kind::UnknownDevice)));
    const RelayDeviceId device{*state.relay_device};

    // The tail starts at the snapshot's watermark, not at this device's cursor, because the
    // snapshot stands in for the log up to there.
    std::optional<decltype(read_tail(relay, key, device, snapshot.generation, snapshot.watermark, page))> tail_read;
    engine.lend_writer([&] { tail_read.emplace(read_tail(relay, key, device, snapshot.generation, snapshot.watermark, page)); });
    auto& read = *tail_read;
    if (!read) return fail(std::move(read).error());
    if (read->is<TailRead::Gone>()) return Adoption{Adoption::LogMoved{}};
    if (read->is<TailRead::Lost>()) return Adoption{Adoption::DeviceLost{}};
    const Tail& tail = *read->get_if<Tail>();

    const std::uint64_t own = Cursor::parse(state.cursor).value_or(Cursor{}).position;
    const std::uint64_t end = tail.cursor.position;
    // The log may end where this device stopped but not before it: with own at 120, an end of 120
    // passes and 100 fails. Adopting the shorter log would move the cursor backwards.
    if (end < own) {
        return fail(behind_failure("its log ends at " + as_decimal(end) + ", and this device has read to " +
                                   as_decimal(own)));
    }
    const auto head = QV_TRY(delete_head_or_zero(conn));
    if (end < head) {
        return fail(behind_failure("its log ends at " + as_decimal(end) + ", below the " + as_decimal(head) +
                                   " it answered a delete this device pushed with"));
    }
    // Asked before the adoption, because set_cursor_op below replaces the stored op with the new
    // tail's.
    const auto checked = QV_TRY(check_cursor_op(conn, relay, device, snapshot.generation, own, false));
    if (checked.is<CursorCheck::Lost>()) return Adoption{Adoption::DeviceLost{}};
    if (const auto* behind = checked.get_if<CursorCheck::Behind>()) return fail(behind_failure(behind->text));

    // The snapshot goes to the adoption, which reads its records from the spool.
    auto adopted =
        QV_TRY(engine.bootstrap_in_slices(conn, now, std::move(snapshot), tail.pages, tail.cursor.to_token()));
    QV_TRY_VOID(store::cursor::set_cursor_op(conn, cursor_op_of(tail)));
    return Adoption{Adoption::Adopted{adopted}};
}

quorvane_support::Result<Adoption, DriveError> adopt_snapshot_if_any(engine::Engine& engine,
                                                                     quorvane_storage::Connection& conn,
                                                                     const SyncRelay& relay, const AccountKey& key,
                                                                     quorvane_storage::domain::Timestamp now,
                                                                     std::uint32_t page) {
    auto outcome = adopt_once(engine, conn, relay, key, now, page);
    // The second attempt downloads the snapshot again and so reads from that one's watermark. If
    // the log has moved once more, LogMoved goes to the caller.
    if (outcome && outcome->is<Adoption::LogMoved>()) outcome = adopt_once(engine, conn, relay, key, now, page);
    if (!outcome) {
        // Only a relay found behind is passed through marked_relay_behind with the connection;
        // other errors return unchanged.
        if (const auto* failure = outcome.error().get_if<DriveError::Relay>();
            failure && failure->error.kind == RelayError::Kind::RelayBehind) {
            return fail(marked_relay_behind(conn, failure->error.text));
        }
    }
    return outcome;
}

quorvane_support::Result<BootstrapOutcome, DriveError> bootstrap(engine::Engine& engine,
                                                                 quorvane_storage::Connection& conn,
                                                                 const SyncRelay& relay, const AccountKey& key,
                                                                 quorvane_storage::domain::Timestamp now,
                                                                 std::uint32_t page) {
    const auto outcome = QV_TRY(adopt_snapshot_if_any(engine, conn, relay, key, now, page));
    // Here a missing snapshot is a failure, while adopt_snapshot_if_any reports it as a plain
    // outcome.
    if (outcome.is<Adoption::NoSnapshot>()) {
        return fail(marked_relay_behind(conn, "it truncated this device's cursor and holds no snapshot"));
    }
    if (const auto* adopted = outcome.get_if<Adoption::Adopted>()) {
        return BootstrapOutcome{adopted->bootstrapped, RelayError::Kind::CursorGone};
    }
    // Same reason as after an adoption, but the empty first field tells the caller that nothing
    // was bootstrapped.
    if (outcome.is<Adoption::LogMoved>()) return BootstrapOutcome{std::nullopt, RelayError::Kind::CursorGone};
    return BootstrapOutcome{std::nullopt, RelayError::Kind::UnknownDevice};
}

// An empty optional means either that the relay lost the device or that the log moved during both
// attempts; errors are returned separately.
quorvane_support::Result<std::optional<AccountRead>, DriveError> read_account(const SyncRelay& relay,
                                                                              const AccountKey& key,
                                                                              const RelayDeviceId& device,
                                                                              std::uint32_t page) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto snapshot = QV_TRY(download_snapshot(relay, key, 0));
        // Without a snapshot, generation and start are both 0, so the tail is read from the log's
        // beginning.
        const std::uint64_t generation = snapshot ? snapshot->generation : 0;
        const std::uint64_t from = snapshot ? snapshot->watermark : 0;
        auto read = QV_TRY(read_tail(relay, key, device, generation, from, page));
        if (read.is<TailRead::Lost>()) return std::optional<AccountRead>{};
        if (read.is<TailRead::Gone>()) continue;
        auto& tail = *read.get_if<Tail>();
        return std::optional<AccountRead>{
            AccountRead{std::move(snapshot), std::move(tail.pages), tail.cursor, tail.last_op}};
    }
    return std::optional<AccountRead>{};
}

// Works on const members, so the read is left intact. With no snapshot an empty one takes its
// place, and the content comes from the pages alone.
quorvane_support::Result<AccountRead::Adopted, DriveError> AccountRead::adopt(
    engine::Engine& engine, quorvane_storage::Connection& conn, quorvane_storage::domain::Timestamp now) const {
    const snapshot::Snapshot empty{};
    auto adopted = QV_TRY(engine.bootstrap_with_tail(conn, now, snapshot ? *snapshot : empty, pages, cursor.to_token()));
    std::optional<store::cursor::CursorOp> op;
    if (last_op) op = store::cursor::CursorOp{cursor.position, *last_op};
    QV_TRY_VOID(store::cursor::set_cursor_op(conn, op));
    return Adopted{snapshot.has_value(), adopted};
}

State AccountRead::state() const {
    // Merges into a copy, leaving the held snapshot as it was for adopt. Pages are applied in log
    // order, and the forgets split from each page are not merged.
    State merged = snapshot ? snapshot->state : State{};
    for (const auto& page : pages) {
        const auto [others, forgets] = engine::split_forgets(page);
        merge_into_beside(merged, others, Lineage{});
    }
    return merged;
}

}  // namespace quorvane_sync::relay
