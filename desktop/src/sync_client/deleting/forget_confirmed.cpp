/*
 * Carries a recorded account deletion to its end and can pick it up again after a cut. One pass
 * under the forget gate reads the journal, removes the waiting recordings, has forget_here drop
 * the binding and keys, ends the session and clears the record last, so a pass that stops early
 * leaves the record for the next one. The outer function runs that pass over the registered states
 * and drops the settings-sync state and compaction marks only when the binding was really
 * forgotten.
 */
#include "sync_client/deleting/forget_confirmed.hpp"

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "settings_sync/bridge.hpp"
#include "state/notebook_state.hpp"
#include "sync/forgets.hpp"
#include "sync_client/deleting/forget_here.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "shell/windows/app.hpp"
#include "voice_spool/commands.hpp"

namespace quorvane::sync_client::deleting {

namespace {

using auth::DeleteState;

// Clears the record only while it is still this deletion's: a later
// deletion recorded meanwhile stays for its own run.
void clear_record(auth::Owed& owed, const std::string& id) {
    (void)owed.update([&](auth::OwedParts& p) {
        if (p.deleted_account && p.deleted_account->id == id) p.deleted_account.reset();
    });
}

}  // namespace

Confirmed forget_if_confirmed(const States& three, const RemoveRecordings& remove) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    auto forget_lock = sync.launch_memory().hold_forget_gate();
    auth::Owed& owed = auth.owed();
    const auth::OwedParts parts = owed.read();
    if (!parts.deleted_account) return Confirmed::NothingDone;
    const auth::DeletedAccount deleted = *parts.deleted_account;
    if (deleted.state == DeleteState::Asking || deleted.state == DeleteState::Unknown) return Confirmed::NothingDone;

    bool recordings_stay = false;
    // Only a confirmed deletion removes recordings. When the removal fails the state stays
    // Confirmed, so the next pass tries the same list again while the account is still forgotten
    // in this one.
    if (deleted.state == DeleteState::Confirmed) {
        if (auto failed = remove(parts.recordings_at_press)) {
            recordings_stay = true;
            diag::warn("voice", "recordings_waiting_outlive_account", {{"error", diag::Value::error(*failed)}});
        } else {
            (void)quorvane_support::faults::point("deleting.recordings_removed");
            (void)owed.update([&](auth::OwedParts& p) {
                // The journal was read before the removal ran, so the record is compared again
                // inside the update; one that changed meanwhile keeps its own state and list.
                if (p.deleted_account != deleted) return;
                p.deleted_account = auth::DeletedAccount{deleted.id, DeleteState::RecordingsGone};
                p.recordings_at_press.clear();
            });
        }
    }
    const bool said = deleted.state == DeleteState::Said;

    const auto account = quorvane_sync::AccountId::parse(deleted.id);
    // Without a parsed id there is no binding or key slot to look for, so only the session and the
    // record are settled.
    if (!account) {
        if (!said) (void)auth.end_session_of(deleted.id);
        if (!recordings_stay) clear_record(owed, deleted.id);
        return Confirmed::NothingDone;
    }

    const ForgetHere here = forget_here(three, *account, said);
    switch (here.word) {
        case ForgetHere::Word::Later: return Confirmed::NothingDone;
        case ForgetHere::Word::Skipped: clear_record(owed, deleted.id); return Confirmed::NothingDone;
        case ForgetHere::Word::Done: break;
    }
    if (!said) (void)auth.end_session_of(deleted.id);
    // If the recordings went but the keychain kept its slots, the record stays at RecordingsGone:
    // the next pass skips the removal and tries the keys again, although this one may already
    // answer Forgotten.
    if (!recordings_stay && here.keys_gone) {
        (void)quorvane_support::faults::point("deleting.before_clear");
        clear_record(owed, deleted.id);
    }
    return here.forgotten ? Confirmed::Forgotten : Confirmed::NotForgotten;
}

RemoveRecordings spool_removal(dispatch::StateRegistry& states) {
    // With no application the answer is success, so the caller moves on to RecordingsGone.
    return [app = states.get<shell::AppHandle>()](const std::vector<std::string>& ids) -> std::optional<std::string> {
        if (!app) return std::nullopt;
        if (auto removed = voice_spool::remove_waiting_at_press(*app, ids); !removed) return removed.error().text();
        return std::nullopt;
    };
}

void forget_and_tell(dispatch::StateRegistry& states) {
    auto three = sync_client::states(states);
    if (!three) return;
    if (forget_if_confirmed(*three, spool_removal(states)) !=
        Confirmed::Forgotten)
        return;
    // The status is announced where there are windows to tell.
    if (auto app = states.get<shell::AppHandle>())
        settings_sync::forget_sync_state({states, app->events()});
    else
        settings_sync::forget_sync_state_quietly(states);
    sync::forget_compaction_marks(three->notebook->path());
}

}  // namespace quorvane::sync_client::deleting
