/*
 * Works out what the page may offer before a sign-out and carries out the two removals that can
 * follow. The ordinary removal compares the unbacked count with the number the page showed twice:
 * once while the notebook is open, and again with the door closed and the gate held. The damaged
 * one has no count to compare and relies on the sync standing, also checked twice. Both then empty
 * the notebook before they turn to the relay row, because the row to take is read from the journal
 * record the emptying leaves. Every refusal comes before the emptying, so notRemoved and askAgain
 * leave the notes in place.
 */
#include "sync_client/signing_out/removal.hpp"

#include <quorvane_sync/backup.hpp>

#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/moves/settle_aside.hpp"
#include "sync_client/pairing/slot.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/signing_out/empty_behind.hpp"
#include "sync_client/signing_out/retiring.hpp"

namespace quorvane::sync_client::signing_out {

namespace {

using Json = nlohmann::ordered_json;
using Outcome = RemoveAnswer::Outcome;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

RemoveAnswer not_removed() { return RemoveAnswer{}; }

RemoveAnswer ask_again(SignOutQuestion question) {
    RemoveAnswer answer;
    answer.outcome = Outcome::AskAgain;
    answer.question = std::move(question);
    return answer;
}

// Negative counts in the report are raised to 0 before the cast: a -1 would otherwise become the
// largest 64-bit number in the answer.
RemoveAnswer removed(const quorvane_sync::backup::remove::RemoveReport& report, bool signed_out) {
    RemoveAnswer answer;
    answer.outcome = Outcome::Removed;
    answer.entries = static_cast<std::uint64_t>(std::max<std::int64_t>(report.notes, 0));
    answer.categories = static_cast<std::uint64_t>(std::max<std::int64_t>(report.categories, 0));
    answer.signed_out = signed_out;
    return answer;
}

// Nudges the drive loop on every way out of a removal.
class NudgeAtEnd {
public:
    explicit NudgeAtEnd(SyncState& sync) : sync_(sync) {}
    ~NudgeAtEnd() { sync_.nudge(); }
    NudgeAtEnd(const NudgeAtEnd&) = delete;
    NudgeAtEnd& operator=(const NudgeAtEnd&) = delete;

private:
    SyncState& sync_;
};

// A failure here is only logged, and the removal goes on. It runs before the emptying because the
// journal has room for one retired record, and the emptying brings its own.
void file_earlier_retired(auth::AuthState& auth) {
    if (auto filed = file_retired(auth, std::nullopt); !filed)
        diag::warn("sync", "earlier_removals_way_back_wasnt_kept",
                   {{"error", diag::Value::error(filed.error().display())}});
}

// The first reading of a removal, read again after one cycle when it
// offers removal from a notebook sync drives. A join stash an interrupted
// move set aside is settled before the stash is counted.
std::optional<SignOutQuestion> reading_after_a_cycle(const States& three, const CycleRun& cycle,
                                                     const Limits& limits, std::uint64_t epoch) {
    auto& notebook = *three.notebook;
    // Has to come before the first read: rows still set aside would be missing from the count.
    moves::settle_aside(notebook);
    auto first = read(notebook, *notebook.session(), epoch);
    if (!first) return std::nullopt;
    if (!(first->offers_remove && first->backs_up_here && driving(notebook, *three.auth))) return first;
    // The wait may end before the cycle does, so the second read can still see the old count. If
    // that read fails the result is none, even though the first one succeeded.
    one_cycle_within(three, cycle, limits.cycle);
    return read(notebook, *notebook.session(), epoch);
}

// The account the notebook's backup binding names; none when the binding
// is absent or cannot be read.
std::optional<std::string> bound_account(state::NotebookState& notebook) {
    // A failed load and a missing binding give the same answer. The damaged removal then treats
    // the account as not this one and leaves the row in the journal.
    return notebook.with_conn([](state::Connection& conn) -> std::optional<std::string> {
        Held writer(Rank::NotebookWriter);
        auto binding = quorvane_sync::backup::load(conn);
        if (!binding || !*binding) return std::nullopt;
        return (*binding)->account.text();
    });
}

std::optional<auth::Retired> retiring_of(state::NotebookState& notebook) {
    return notebook.with_conn([](state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        return retiring(conn);
    });
}

}  // namespace

Json remove_dto(const RemoveAnswer& answer) {
    Json dto;
    switch (answer.outcome) {
        case Outcome::Removed:
            dto["outcome"] = "removed";
            dto["entries"] = answer.entries;
            dto["categories"] = answer.categories;
            dto["signedOut"] = answer.signed_out;
            break;
        case Outcome::AskAgain:
            dto["outcome"] = "askAgain";
            // An answer without a question is still written with a complete question object, the
            // default one.
            dto["question"] = question_dto(answer.question.value_or(SignOutQuestion{}));
            break;
        case Outcome::NotRemoved: dto["outcome"] = "notRemoved"; break;
    }
    return dto;
}

SignOutQuestion asked(const States& three, const CycleRun& cycle, const Limits& limits) {
    // Taken before the cycle, so a session that changes meanwhile leaves the question under the
    // old epoch, which remove_with then refuses.
    const std::uint64_t epoch = three.auth->session_epoch();
    auto reading = reading_after_a_cycle(three, cycle, limits, epoch);
    return reading ? std::move(*reading) : empty_question(epoch);
}

// Works from the journal alone and does nothing without a recorded row. When the relay does not
// confirm within the limit, the row stays recorded for a later try.
void take_the_row(const std::shared_ptr<auth::AuthState>& auth, const std::string& api_base, Millis limit) {
    const auto retired = auth->owed().read().retired;
    if (!retired || !retired->left_row) return;
    if (!take_row_within(auth, api_base, *retired->left_row, limit)) return;
    (void)auth->owed().update([&](auth::OwedParts& p) {
        // Only the record whose row was taken: one filed meanwhile keeps its own.
        if (p.retired && p.retired->left_row == retired->left_row) p.retired->left_row.reset();
    });
}

RemoveAnswer remove_with(const States& three, const std::string& api_base, std::uint64_t epoch,
                         std::uint64_t shown_changes, const HostHalf& host_half, const CycleRun& cycle,
                         const Limits& limits) {
    auto& auth = *three.auth;
    auto& sync = *three.sync;
    auto& notebook = *three.notebook;
    auto leaving = auth.claim_leaving(auth::LeavingKind::SigningOut);
    if (!leaving) return not_removed();
    // Declared after the claim and before the door, so a refused claim nudges nothing, and on the
    // other returns the gate and the door are let go before the nudge.
    const NudgeAtEnd nudge(sync);

    file_earlier_retired(auth);
    if (auth.session_epoch() != epoch) return not_removed();
    const auto first = reading_after_a_cycle(three, cycle, limits, epoch);
    if (!first || !first->offers_remove) return not_removed();
    // Fewer changes than shown are fine, more are not: with 4 shown, a count of 4 goes on and a
    // count of 5 asks again.
    if (first->unbacked_changes > shown_changes) return ask_again(*first);

    auto closed = notebook.close_door_unless_joining();
    // The outer check covers a failed close, the inner one a join that holds the notebook.
    if (!closed || !*closed) return not_removed();
    std::optional<state::Door> door(std::move(**closed));
    cancel_pairing_now(auth, sync, api_base);

    // Kept before nobody is named, because the second reading still has to be made for the session
    // that is leaving.
    const std::shared_ptr<quorvane_sync::backup::SessionCell> snapshot = auth.session_now();
    std::optional<auth::AuthState::NamedNobody> nobody(auth.name_nobody());
    door->wait_landed();
    std::optional<HeldGate> gate(std::in_place, sync);

    if (auth.session_epoch() != epoch || !snapshot) return not_removed();
    // Changes can arrive between the first reading and the closing of the door. This count is
    // taken after the wait and under the gate, and a return from here lets gate, name and door go
    // again.
    const auto second = read(notebook, *snapshot, epoch);
    if (!second) return not_removed();
    if (second->unbacked_changes > shown_changes) return ask_again(*second);

    // The session id goes into the journal with the emptying, so that a stop before the sign-out
    // below can be made good at the next start.
    const auth::Emptying emptying{auth::EmptyKind::Remove, false, auth.session_id(), retiring_of(notebook)};
    auto emptied = empty_behind_the_door(auth.owed(), notebook, door, gate, emptying, host_half);
    if (!emptied) return not_removed();

    if (first->backs_up_here && auth.session_epoch() == epoch) take_the_row(three.auth, api_base, limits.row);
    notebook.generation().fetch_add(1);
    // Ends the session only if it is still the one of `epoch`. Otherwise the answer is still
    // "removed", with signedOut false. The journal forgets the leaving session only after this
    // call; the other way round, a stop in between would leave the session signed in with nothing
    // to end it.
    const bool signed_out = auth.sign_out_if(epoch);
    (void)quorvane_support::faults::point("signing_out.signed_out");
    (void)auth.owed().update([](auth::OwedParts& p) { p.leaving_session.reset(); });
    nobody.reset();
    return removed(emptied->report, signed_out);
}

RemoveAnswer damaged_remove_with(const States& three, const std::string& api_base, std::uint64_t epoch,
                                 const HostHalf& host_half, const Limits& limits) {
    auto& auth = *three.auth;
    auto& sync = *three.sync;
    auto& notebook = *three.notebook;
    auto leaving = auth.claim_leaving(auth::LeavingKind::SigningOut);
    if (!leaving) return not_removed();
    const NudgeAtEnd nudge(sync);

    if (auth.session_epoch() != epoch || notebook.sync_standing() != state::SyncStanding::Damaged) return not_removed();
    file_earlier_retired(auth);
    auto closed = notebook.close_door_unless_joining();
    if (!closed || !*closed) return not_removed();
    std::optional<state::Door> door(std::move(**closed));
    cancel_pairing_now(auth, sync, api_base);

    const std::optional<std::string> bound = bound_account(notebook);
    // Asked before name_nobody, while the account state still names the signed-in user. Without a
    // binding or a user the accounts do not count as the same.
    const auto signed_in = auth.user_id();
    const bool same_account = bound && signed_in && *bound == *signed_in;

    std::optional<auth::AuthState::NamedNobody> nobody(auth.name_nobody());
    door->wait_landed();
    std::optional<HeldGate> gate(std::in_place, sync);
    // Checked again behind the door, since the session or the standing may have changed during the
    // pairing cancel and the wait.
    if (auth.session_epoch() != epoch || notebook.sync_standing() != state::SyncStanding::Damaged) return not_removed();

    const auth::Emptying emptying{auth::EmptyKind::Remove, false, std::nullopt, retiring_of(notebook)};
    // `bound` goes along because retiring_of gives none when the sync row cannot be read; the
    // retired record can then still name the account.
    auto emptied = empty_behind_the_door(auth.owed(), notebook, door, gate, emptying, host_half, bound);
    if (!emptied) return not_removed();

    if (same_account && auth.session_epoch() == epoch) take_the_row(three.auth, api_base, limits.row);
    // The session lives on here, so what the sync state remembers of the removed backup is cleared
    // by hand.
    sync.launch_memory().note_consent(std::nullopt);
    sync.note_compaction_size(std::nullopt);
    sync.settle_idle();
    notebook.generation().fetch_add(1);
    nobody.reset();
    return removed(emptied->report, false);
}

}  // namespace quorvane::sync_client::signing_out
