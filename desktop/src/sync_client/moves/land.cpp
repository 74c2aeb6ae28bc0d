/*
 * Does the bookkeeping after a commit has switched the notebook, then wakes the sync. The switch
 * already stands, so a flag, marker or retired id that can't be cleared is logged and the rest
 * goes on. The keys are adopted first and the sync is nudged near the end, so it starts with the
 * new account key and with the old move's memory cleared.
 */
#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/drive/compaction.hpp"
#include "sync_client/moves/door.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/devices/retired.hpp"

namespace quorvane::sync_client::moves {

namespace {

void warn_landing(diag::Word event, const error::BridgeError& error) {
    diag::warn("sync", event, {{"error", diag::Value::error(error.display())}});
}

}  // namespace

void Door::land(const Keys& keys, const Rebound& rebound, const quorvane_sync::relay::SyncRelay& relay) {
    // A session that ended (or a sign-out or emptying that began) since the
    // switch keeps the switch; the client follows it on the next sign-in.
    if (!ticket.still_good(notebook, account_state)) return;
    sync.keys().adopt_account(account, keys.account_key);
    sync.hooks().settings_enrolled();
    // An unattended run leaves the pause flag as it found it; only a move someone asked for
    // resumes the sync.
    if (!automatic)
        if (auto resumed = set_paused(notebook.path(), false); !resumed)
            warn_landing("paused_flag_stays_after_move", resumed.error());
    if (kind == MoveKind::MergeBack)
        remove_left_rows(relay, account_state.keychain(), account.text(), rebound.relay_row);
    // Forgotten only after the switch: until then the marker is what lets an interrupted move find
    // its id again.
    if (auto gone = sync::candidate::forget(notebook.path(), account.text()); !gone)
        warn_landing("finished_moves_marker_stays", gone.error());
    if (auto dropped = auth::drop_retired(account_state.keychain(), account); !dropped)
        diag::warn("sync", "retired_id_stays", {{"error", diag::Value::error(dropped.error().display())}});
    sync.moves().keep_join(std::nullopt);
    sync.launch_memory().note_consent(std::nullopt);
    sync.launch_memory().note_started_over(std::nullopt);
    compaction::after_seed_or_bootstrap(sync, notebook, relay, keys.account_key, rebound.seeded_or_bootstrapped);
    sync.settle_idle();
    sync.nudge();
    sync.hooks().announce_notebook_changed();
    (void)quorvane_support::faults::point("move.landed");
}

}  // namespace quorvane::sync_client::moves
