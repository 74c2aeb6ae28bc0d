// The join: read the account to its end keeping newer local notes, replay
// in one write, then drive once more so the replay reaches the account.
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/join/join.hpp"

#include "join/join_answer.hpp"

namespace quorvane_sync::migrate {

relay::DriveResult<JoinReconciled> join_reconcile(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                  const JoinArgs& args, quorvane_storage::domain::Timestamp now) {
    using quorvane_support::fail;
    auto held = QV_TRY(join_stash_as_held(conn, args.stash, now));

    const auto drive = [&](engine::Engine& driving) {
        return relay::drive_until_caught_up(driving, conn, args.relay, args.key, now, args.options,
                                            args.pass_budget);
    };
    // Only this drive keeps local copies: the second must push the replay,
    // not shield the notebook from what the account answers.
    auto first = engine.keeping_newer_copies(held, drive);
    if (!first) return fail(std::move(first).error());
    if (!first->caught_up) {
        return fail(relay::DriveError(SyncError(SyncError::NotCaughtUp{first->last.over_quota})));
    }

    auto replayed = quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<StashReplayed> {
        QV_TRY_VOID(backup::admit(inside, *engine.session()));
        // The rows again: the first drive may have changed which still wait.
        const auto again = QV_TRY(join_stash_as_held(inside, held, now));
        return replay_join_stash(engine, inside, again, now);
    });
    if (!replayed) return fail(std::move(replayed).error());

    return join_answer(first->adopted, *replayed, drive(engine));
}

}  // namespace quorvane_sync::migrate
