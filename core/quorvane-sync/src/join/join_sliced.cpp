// The join over windows: read the account to its end keeping newer local
// notes (each read only once it is kept), replay in slices, then drive once
// more so the replay reaches the account; each drive on a relay that lends
// the writer while a push is on the wire, and lends it between passes.
#include <optional>
#include <utility>

#include "quorvane_sync/backup/lending_relay.hpp"
#include "quorvane_sync/join/join_sliced.hpp"
#include "quorvane_sync/store/kept.hpp"

#include "join/join_answer.hpp"

namespace quorvane_sync::migrate {

namespace {

// The notes among the held seeds, each at its place and the milliseconds of
// its last local change, their entries read through the windows when kept.
store::kept::JoinKeep keep_of(const SeedWindows& held) {
    store::kept::JoinKeep keep;
    for (std::size_t at = 0; at < held.outlines.size(); ++at) {
        const SeedOutline& outline = held.outlines[at];
        if (!outline.key || !outline.key->doc.is_note()) continue;
        keep.insert_lazily(outline.key->id, at, seed_ms(outline.record_updated_at));
    }
    keep.load_with([&held](std::size_t at) -> SyncResult<std::optional<quorvane_storage::repository::Entry>> {
        std::map<std::size_t, SeedRecord> into;
        const std::size_t positions[] = {at};
        QV_TRY_VOID(held.read(held.outlines, positions, into));
        const auto found = into.find(at);
        if (found == into.end()) return std::optional<quorvane_storage::repository::Entry>();
        auto* entry = std::get_if<quorvane_storage::repository::Entry>(&found->second.body);
        if (!entry) return std::optional<quorvane_storage::repository::Entry>();
        return std::optional<quorvane_storage::repository::Entry>(std::move(*entry));
    });
    return keep;
}

relay::DriveResult<relay::Driven> drive(engine::Engine& engine, quorvane_storage::Connection& conn,
                                        const JoinArgs& args, quorvane_storage::domain::Timestamp now) {
    const backup::LendingRelay lending(args.relay, engine, conn);
    // Between passes the writer is lent, and the kept notes' entries read
    // for the pass are let go: an account of many pages would otherwise end
    // holding every note it kept.
    const auto between_passes = [&engine] {
        engine.lend_writer([] {});
        if (const auto* keep = engine.join_keep()) keep->let_go_of_read();
    };
    return relay::drive_until_caught_up(engine, conn, lending, args.key, now, args.options, args.pass_budget,
                                        between_passes);
}

// One drive in one lend; a lend that did not run it fails as the lender did.
template <class Body>
relay::DriveResult<relay::Driven> lent_drive(const LendWriter& lend, Body&& body) {
    std::optional<relay::DriveResult<relay::Driven>> driven;
    QV_TRY_VOID(lend([&](engine::Engine& engine, quorvane_storage::Connection& conn) -> SyncResult<void> {
        driven.emplace(body(engine, conn));
        return {};
    }));
    if (!driven) return quorvane_support::fail(relay::DriveError(SyncError(SyncError::NotInstalled{})));
    return std::move(*driven);
}

}  // namespace

relay::DriveResult<JoinReconciled> join_reconcile_sliced(const LendWriter& lend, const LendReader& read,
                                                         const HoldSeeds& hold, const JoinArgs& args,
                                                         quorvane_storage::domain::Timestamp now,
                                                         SliceLimits limits) {
    using quorvane_support::fail;
    std::optional<relay::DriveResult<relay::Driven>> first;
    {
        const auto held = QV_TRY(hold());
        first.emplace(lent_drive(lend, [&](engine::Engine& engine, quorvane_storage::Connection& conn) {
            return engine.keeping_newer_copies(keep_of(held), [&](engine::Engine& driving) {
                return drive(driving, conn, args, now);
            });
        }));
    }
    if (!*first) return fail(std::move(*first).error());
    if (!(*first)->caught_up) {
        return fail(relay::DriveError(SyncError(SyncError::NotCaughtUp{(*first)->last.over_quota})));
    }

    // The rows again: the first drive may have changed which still wait.
    auto again = QV_TRY(hold());
    const auto replayed = QV_TRY(replay_join_sliced(lend, read, again, now, limits));
    again = {};

    auto second = lent_drive(lend, [&](engine::Engine& engine, quorvane_storage::Connection& conn) {
        return drive(engine, conn, args, now);
    });
    return join_answer((*first)->adopted, replayed, std::move(second));
}

}  // namespace quorvane_sync::migrate
