/*
 * Answers whether deleting the account also deletes a backup, deletes the account, and forgets a
 * damaged sync state. The command handlers run their work through off_thread and turn its result
 * into an answer. Both destructive paths claim the leaving first, then write to the owed journal,
 * and only then delete or forget, so a stop in between leaves a record behind.
 */
#include "sync_client/deleting/deleting.hpp"

#include <quorvane_sync/backup.hpp>

#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::sync_client::deleting {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using auth::DeleteState;
using quorvane_support::fail;
using Json = nlohmann::ordered_json;

// Turns absent states into an error, so the callers can use the three pointers without checking
// them.
BridgeResult<States> fetched(dispatch::StateRegistry& registry) {
    auto found = states(registry);
    if (!found) return fail(BridgeError::panicked());
    return std::move(*found);
}

Answer delete_question_command(Invocation& call) {
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = QV_TRY(fetched(call.states()));
        return Json{{"deletesBackup", deletes_backup(three)}};
    }));
    return Answer::value(answer);
}

Answer account_delete_command(Invocation& call) {
    auto answer = QV_TRY(offload::off_thread([&]() { return account_delete(call.states()); }));
    return Answer::value(answer);
}

Answer damaged_forget_command(Invocation& call) {
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("sessionEpoch"));
    auto word = QV_TRY(offload::off_thread([&]() -> BridgeResult<std::string> {
        auto three = QV_TRY(fetched(call.states()));
        auto& registry = call.states();
        // Refusals and failures travel as words in a successful answer; a bad argument or absent
        // states are what comes back as an error.
        return std::string(damaged_forget_with(three, epoch,
                                               [&registry] { forget_and_tell(registry); }));
    }));
    return Answer::value(nlohmann::json(word));
}

// The binding's account, read in one read of the notebook.
std::optional<std::string> bound_account(state::NotebookState& notebook) {
    // An unreadable backup record and an absent binding both give nullopt, and damaged_forget_with
    // refuses on either.
    return notebook.with_reader([](state::Connection& conn) -> std::optional<std::string> {
        sync::lock_rank::Held reader(sync::lock_rank::Rank::NotebookReader);
        auto loaded = quorvane_sync::backup::load(conn);
        if (!loaded || !*loaded) return std::nullopt;
        return (*loaded)->account.text();
    });
}

// Reads "damaged.canForget" out of the status. An absent key or a value of another type counts as
// no; the type is checked first because get<bool> throws on a mismatch.
bool can_forget(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth) {
    const Json status = status_of(notebook, sync, auth);
    const auto damaged = status.find("damaged");
    if (damaged == status.end() || !damaged->is_object()) return false;
    const auto word = damaged->find("canForget");
    return word != damaged->end() && word->is_boolean() && word->get<bool>();
}

}  // namespace

// Without a stored session the answer is no, whatever the backup says. Otherwise the backup's
// state decides: "thisAccount" is yes, "neverBackedUp" is yes only while this device holds the
// account key, "sessionUnknown" only when the backup isn't bound, and other states are no.
bool deletes_backup(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    bool key_held = false;
    if (const auto account = account_id(auth)) {
        auto held = sync.keys().holds_account_key(auth, *account);
        // A failed key lookup counts as a key not held.
        key_held = held && *held;
    }
    if (!auth.stored()) return false;
    const auto backup = backup_of(notebook);
    if (!backup) return false;
    const std::string state = backup->value("state", "");
    if (state == "thisAccount") return true;
    if (state == "neverBackedUp") return key_held;
    if (state == "sessionUnknown") return !backup->value("bound", false);
    return false;
}

quorvane_support::Result<Json, BridgeError> account_delete(dispatch::StateRegistry& registry) {
    auto three = QV_TRY(fetched(registry));
    auth::AuthState& auth = *three.auth;
    // Kept in a variable to the end of the function, so the claim spans the journal write, the
    // server call and the forgetting.
    auto leaving = QV_TRY(auth.claim_leaving(auth::LeavingKind::Deleting));
    std::vector<std::string> waiting;
    if (auto spool = registry.get<voice_spool::VoiceSpool>()) {
        auto listed = spool->waiting_now();
        // A spool that can't be listed ends the deletion here, before the journal or the server is
        // touched. With no spool at all, the empty list is still recorded and replaces one from an
        // earlier press.
        if (!listed) return fail(BridgeError::path("voice-spool: " + listed.error().text()));
        waiting = std::move(*listed);
    }
    QV_TRY_VOID(auth.owed().update([&](auth::OwedParts& p) { p.recordings_at_press = waiting; }));
    (void)quorvane_support::faults::point("deleting.pressed");
    // A failure returns before forget_and_tell, so the local data stays; the list recorded above
    // stays in the journal too.
    QV_TRY_VOID(auth.delete_account_on_server());
    forget_and_tell(registry);
    return auth.status();
}

// "refused" means a check failed and nothing was forgotten. "failed" means the journal couldn't be
// written, or the notebook is still damaged after the forgetting. The words are literals, so the
// returned view stays valid.
std::string_view damaged_forget_with(const States& three, std::uint64_t page_epoch,
                                     const std::function<void()>& forget) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto leaving = auth.claim_leaving(auth::LeavingKind::Deleting);
    if (!leaving) return "refused";
    // Checked under the claim: a page that showed an earlier session epoch, or a notebook no
    // longer damaged, must not set off a forgetting.
    if (page_epoch != auth.session_epoch() || notebook.sync_standing() != state::SyncStanding::Damaged) return "refused";
    if (!can_forget(notebook, sync, auth)) return "refused";
    const auto account = bound_account(notebook);
    if (!account) return "refused";

    // The result has two layers: an error means the update itself failed, while false means that
    // another account's deletion is already recorded. There is room for one, and the earlier one
    // is kept.
    auto recorded = auth.owed().update([&](auth::OwedParts& p) {
        if (!p.deleted_account) {
            p.deleted_account = auth::DeletedAccount{*account, DeleteState::Said};
            return true;
        }
        if (p.deleted_account->id != *account) return false;
        // A repeated press must not move a deletion backwards: Confirmed and RecordingsGone stay
        // as they are, and any other state becomes Said.
        if (p.deleted_account->state != DeleteState::Confirmed &&
            p.deleted_account->state != DeleteState::RecordingsGone)
            p.deleted_account->state = DeleteState::Said;
        return true;
    });
    if (!recorded) return "failed";
    if (!*recorded) return "refused";

    forget();
    // The callback returns nothing, so the notebook's standing tells whether it worked. On
    // "failed" the journal entry written above remains.
    if (notebook.sync_standing() == state::SyncStanding::Damaged) return "failed";
    // The remembered consent and compaction size are cleared before settle_idle and nudge, so that
    // sync doesn't go on with values from before the forgetting.
    sync.launch_memory().note_consent(std::nullopt);
    sync.note_compaction_size(std::nullopt);
    sync.settle_idle();
    sync.nudge();
    return "done";
}

// Stops at the first name that can't be registered and returns that error; names registered before
// it are not taken back here.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("delete_question", delete_question_command));
    QV_TRY_VOID(dispatcher.register_command("account_delete", account_delete_command));
    return dispatcher.register_command("sync_damaged_forget", damaged_forget_command);
}

}  // namespace quorvane::sync_client::deleting
