/*
 * Runs a start over from the notebook's write ticket to the removal of the old relay row. The
 * admission check, the join-hold check and the reset share one hold of the drive gate; the
 * clean-ups and the relay request come after it is released. The retired identity passes through
 * the owed journal: an earlier one is filed, the new one is written, and its row is cleared once
 * the relay has dropped it. After the reset has succeeded, later failures are logged or passed
 * over and the answer stays Done.
 */
#include "sync_client/start_over/checked.hpp"

#include <mutex>

#include <quorvane_sync/backup.hpp>

#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/join_stash.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/devices/retired.hpp"

namespace quorvane::sync_client::start_over {

namespace {

using sync::lock_rank::Held;
using sync::lock_rank::Rank;

void warn_over(diag::Word event, std::string text) {
    diag::warn("sync", event, {{"error", diag::Value::error(std::move(text))}});
}

// Read under the door's mutex, but only a snapshot: the lock is gone once the function returns.
std::size_t join_holds_now(state::NotebookState& notebook) {
    std::lock_guard lock(notebook.door()->mutex);
    return notebook.door()->joins;
}

// The account the binding names; none without one or when it cannot be read.
std::optional<std::string> binding_account(state::NotebookState& notebook) {
    // A failed load and a missing binding both come out as none, so the caller treats both as not
    // bound.
    return notebook.with_reader([](state::Connection& conn) -> std::optional<std::string> {
        Held reader(Rank::NotebookReader);
        auto binding = quorvane_sync::backup::load(conn);
        if (!binding || !*binding) return std::nullopt;
        return (*binding)->account.text();
    });
}

// Whom the old identity is filed under, from the session the host named.
std::optional<std::string> filed_under(state::NotebookState& notebook, Filing filing) {
    const quorvane_sync::backup::Session named = notebook.session()->get();
    // A signed-in state without an account counts as nobody: nothing is filed, and so no relay row
    // is removed.
    if (named.state != quorvane_sync::backup::Session::State::SignedIn || !named.account) return std::nullopt;
    const std::string& account = named.account->text();
    if (filing == Filing::SignedIn) return account;
    const auto bound = binding_account(notebook);
    // With BoundHere and account A signed in, a binding to A gives A; a binding to B, or none,
    // gives nothing, so the old identity is not filed under an account it was not bound to.
    if (bound && *bound == account) return account;
    return std::nullopt;
}

// The old row taken off the relay, once, without retries; true when gone.
bool removed_from_relay(auth::AuthState& relay_account, const std::string& api_base, const std::string& row) {
    auto made = relay::client_with_margin(relay_account, api_base, 300'000);
    if (!made) return false;
    const relay::RelayHttp prompt = std::move(*made).without_retries();
    auto removed = prompt.remove_device(relay::wire::RelayDeviceId{row});
    // Any error counts as not removed, and the caller then leaves the row named in the way back.
    return removed.has_value();
}

// What the notebook leaves behind it once its sync tables are gone.
void clean_up_after_reset(const States& three) {
    auto& notebook = *three.notebook;
    auto& sync = *three.sync;
    direct_writes::clear(notebook);
    (void)quorvane_support::faults::point("start_over.markers_cleared");
    sync.hooks().settings_enrolled();
    // A failure here is only logged, because the reset has already gone through and the remaining
    // steps must still run.
    if (auto forgot = sync::candidate::forget_all(notebook.path()); !forgot)
        warn_over("turn_ons_marker_outlives_start_over", forgot.error().display());
    (void)quorvane_support::faults::point("start_over.candidates_forgotten");
    const auto stash = sync::join_stash::JoinStash::beside(notebook.path());
    if (auto gone = stash.remove(); !gone) warn_over("join_stash_stays_for_now", gone.error().message());
    (void)quorvane_support::faults::point("start_over.stash_deleted");
    if (auto gone = stash.delete_asides(); !gone)
        warn_over("join_stash_move_set_aside_stays_for_now", gone.error().message());
    (void)quorvane_support::faults::point("start_over.asides_deleted");

    sync.launch_memory().note_consent(std::nullopt);
    // A missing user id and one that does not parse both leave this empty; the start over is noted
    // either way.
    std::optional<std::string> account;
    if (auto user = three.auth->user_id()) {
        if (auto parsed = quorvane_sync::AccountId::parse(*user)) account = parsed->text();
    }
    sync.launch_memory().note_started_over(std::move(account));
    sync.note_compaction_size(std::nullopt);
    sync.settle_idle();
}

}  // namespace

RunWord start_over_checked(const States& three, const std::shared_ptr<auth::AuthState>& relay_account,
                           const std::string& api_base, Filing filing, const AdmitCheck& admit) {
    auto& auth = *three.auth;
    auto& notebook = *three.notebook;
    // Compared again before the relay request: if the epoch moved during the run, the request is
    // skipped.
    const std::uint64_t started_epoch = auth.session_epoch();
    // Held until the function returns, so the ticket covers the clean-ups and the relay request as
    // well as the reset.
    auto ticket = notebook.write_if_open();
    if (!ticket) return RunWord::Failed;

    std::optional<auth::Retired> way_back;
    bool way_back_kept = false;
    {
        const sync::DriveGateGuard gate = three.sync->hold_drive_gate();
        if (auto word = admit()) return *word;
        if (join_holds_now(notebook) > 0) return RunWord::Failed;
        if (auto filed = file_retired(auth, std::nullopt); !filed)
            warn_over("earlier_removals_way_back_wasnt_kept", filed.error().display());
        // Worked out before the reset, since the binding has to be read as it stood for the old
        // backup.
        const std::optional<std::string> account = filed_under(notebook, filing);

        // The writer rank is held for the reset alone; the lambda's scope ends it before the
        // journal is touched.
        auto started = [&] {
            Held writer(Rank::NotebookWriter);
            return notebook.start_backup_over();
        }();
        if (!started) {
            if (started.error().is<quorvane_sync::SyncError::NotBackupAccount>()) return RunWord::SignIn;
            warn_over("start_over_backup_failed", started.error().message());
            return RunWord::Failed;
        }
        (void)quorvane_support::faults::point("start_over.reset");
        // The way back is written as soon as the old identity is retired,
        // its row still named: a stop before the relay gave the row up
        // leaves the row to be taken off later rather than forgotten.
        if (account && started->retired) {
            way_back = auth::Retired{*account, started->retired->device, started->retired->relay_row};
            auto written = auth.owed().update([&](auth::OwedParts& p) { p.retired = way_back; });
            if (!written) warn_over("way_back_after_start_over_isnt_kept", written.error().display());
            // Remembered apart from way_back, because the journal may have refused the record, and
            // then there is no stored row to clear later.
            way_back_kept = written.has_value();
        }
    }
    clean_up_after_reset(three);

    // Three cases skip the relay: nothing was filed, the retired identity had no row, or the epoch
    // moved. In the last case a record that was kept still names the row.
    if (!way_back || !way_back->left_row || auth.session_epoch() != started_epoch) return RunWord::Done;
    // The removal is tried even when the record could not be kept; only the journal update after
    // it is skipped then.
    if (!removed_from_relay(*relay_account, api_base, *way_back->left_row) || !way_back_kept) return RunWord::Done;
    (void)auth.owed().update([&](auth::OwedParts& p) {
        // Only this record: one filed meanwhile keeps its own row.
        if (p.retired == way_back) p.retired->left_row.reset();
    });
    return RunWord::Done;
}

}  // namespace quorvane::sync_client::start_over
