/*
 * Reads and updates the move marks file beside the notebook, with entries under a digest of the
 * signed-in account's id. Its functions share one path: find the digest, read the marks under
 * their lock, change them and write them back, and log a failed write once the lock is released.
 * The sign-in check has to see an account before its answer is stored, because that check resets
 * the answers when the account changes.
 */
#include "sync_client/moves/prompts.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::moves {

namespace marks = sync::move_marks;

namespace {

std::filesystem::path move_marks_beside(state::NotebookState& notebook) {
    return notebook.path().parent_path() / marks::kMarker;
}

// The signed-in account's digest; none when nobody is signed in or the id
// is not an account id.
std::optional<std::string> signed_in_digest(auth::AuthState& account) {
    const auto user = account.user_id();
    if (!user || !quorvane_sync::AccountId::parse(*user)) return std::nullopt;
    return settings_sync::store::account_digest(*user);
}

void warn_marks(diag::Word event, const error::BridgeError& e) {
    diag::warn("sync", event, {{"error", diag::Value::error(e.display())}});
}

}  // namespace

bool signed_in_with(auth::AuthState& account, state::NotebookState& notebook) {
    const auto digest = signed_in_digest(account);
    if (!digest) return false;
    bool answered = false;
    marks::Result<void> kept;
    {
        // Held across the read and the write, so that another holder's change cannot fall between
        // them and be overwritten.
        std::lock_guard lock(marks::files());
        const auto file = move_marks_beside(notebook);
        marks::Marks m = marks::read(file);
        // Answers last only while the same account keeps signing in. If A answers, B signs in and
        // then A returns, each change of account clears the set and A is asked again; A signing in
        // twice in a row keeps its answer.
        if (m.last_signed_in != *digest) {
            m.answered.clear();
            m.merge_back_minted.clear();
            m.last_signed_in = *digest;
        }
        answered = m.answered.contains(*digest);
        // Written even when nothing changed, so a file that can't be written leads to the question
        // being asked again.
        kept = marks::write(file, m);
    }
    // An answer that could not be kept is asked again rather than lost.
    if (!kept) {
        warn_marks("sign_in_prompts_answers_werent_kept", kept.error());
        answered = false;
    }
    const auto backup = backup_of(notebook);
    // The marks are already up to date by now; a missing backup only suppresses the prompt.
    if (!backup || answered) return false;
    const auto state = backup->find("state");
    const auto notes = backup->find("notes");
    // A count that is missing, null or 0 gives no prompt.
    return state != backup->end() && *state == "otherAccount" && notes != backup->end() &&
           notes->is_number_integer() && notes->get<std::int64_t>() != 0;
}

void answered_with(auth::AuthState& account, state::NotebookState& notebook) {
    const auto digest = signed_in_digest(account);
    if (!digest) return;
    marks::Result<void> kept;
    {
        std::lock_guard lock(marks::files());
        const auto file = move_marks_beside(notebook);
        marks::Marks m = marks::read(file);
        // The last signed-in account is not set here. If the marks still name another one, the
        // next sign-in check clears this answer again.
        m.answered.insert(*digest);
        kept = marks::write(file, m);
    }
    if (!kept) warn_marks("sign_in_prompts_answer_wasnt_kept", kept.error());
}

void merge_back_tapped_with(auth::AuthState& account, SyncState& sync, state::NotebookState& notebook) {
    const auto digest = signed_in_digest(account);
    if (!digest) return;
    const bool running = sync.drive_memory().auto_merge_back_running();
    marks::Result<void> kept;
    {
        std::lock_guard lock(marks::files());
        const auto file = move_marks_beside(notebook);
        marks::Marks m = marks::read(file);
        const auto found = m.ledger.find(*digest);
        const marks::LedgerEntry old = found == m.ledger.end() ? marks::LedgerEntry{} : found->second;
        marks::LedgerEntry fresh = old;
        fresh.failed_tries = 0;
        fresh.ended_this_pause = false;
        // A run under way still relies on these two marks. With 2 failed tries and a started run,
        // a tap during the run leaves 0 tries and the run still started; without a run both are
        // cleared.
        if (!running) {
            fresh.started = false;
            fresh.passed_key_step = false;
        }
        if (fresh == old) return;
        // A missing entry reads as the default one above, so a default entry is erased rather than
        // stored.
        if (fresh.is_default()) {
            m.ledger.erase(*digest);
        } else {
            m.ledger[*digest] = fresh;
        }
        kept = marks::write(file, m);
    }
    if (!kept) warn_marks("automatic_merge_backs_ledger_wasnt_kept", kept.error());
}

}  // namespace quorvane::sync_client::moves
