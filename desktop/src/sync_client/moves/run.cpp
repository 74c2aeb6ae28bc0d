/*
 * Carries a move from the page's request to its answer. The claim on the running slot comes first,
 * then the checks of session, account and consent, then the guards that keep writers and the drive
 * out, and only then does the door work. Its Stop or Rebound is turned into answer words, and the
 * status is read afresh for the reply. The automatic merge back goes down the same path, with its
 * own checks before and its ledger entries after.
 */
#include "sync_client/moves/run.hpp"

#include <optional>
#include <utility>

#include "auth/auth_state.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/turning_on/consent_command.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/keep_awake.hpp"
#include "sync_client/turning_on/landing.hpp"
#include "sync_client/moves/move_dto.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client::moves {

namespace {

using Json = nlohmann::ordered_json;
namespace marks = sync::move_marks;

MoveAnswer said_word(const char* word) {
    MoveAnswer answer;
    answer.outcome = word;
    return answer;
}

// The door's end, and the run's own refusals, as the answer's words.
MoveAnswer run_under_claim(const States& three, const MoveRequest& request, const MoveSources& sources,
                           const std::function<void()>& replaced, const Flag& stop) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Taken before the checks and handed on to the door, so both work from the same view of the
    // session.
    const EntryTicket ticket = EntryTicket::take(notebook, auth);
    // A request from an earlier session is not carried over: epoch 4 asked while the session is at
    // 5 ends as "gone".
    if (request.epoch != ticket.epoch) return said_word(outcome::kGone);
    const auto account = account_id(auth);
    if (!account) return said_word(outcome::kSignIn);
    if (consent::refuse_without_consent(notebook, sync, auth)) return said_word(outcome::kNeedsConsent);

    // Comes after the refusals above, so a move turned away there leaves a halt in place.
    sync.clear_halt();
    // Destroyed in the reverse order: the gate, the write in flight, then
    // the count (which nudges the loop).
    UnderWay under_way(sync);
    auto in_flight = notebook.write_if_open();
    if (!in_flight) return said_word(outcome::kGone);
    // Taken after the notebook's write, as the lock order demands; the reverse order could
    // deadlock with a holder of the one that waits for the other.
    auto gate = sync.hold_drive_gate();
    if (auto healed = direct_writes::heal(notebook); !healed) return MoveAnswer::of(Stop::other(healed.error()));

    Door door{auth, sync, notebook, *account, ticket, stop, request.kind, request.automatic};
    const std::string digest = settings_sync::store::account_digest(account->text());
    // Read before the door runs, so it tells of a keyset minted by an earlier merge back that did
    // not reach "done". That keyset has to be announced even if this run mints none.
    const bool minted_before =
        request.kind == MoveKind::MergeBack && marks::merge_back_minted(notebook.path(), digest);

    // Kept apart from the door's result, so a code minted before a Stop still reaches the answer.
    CodeSlot code;
    Through through = door.under_the_gate(sources, replaced, code);
    MoveAnswer answer;
    if (auto* stopped = std::get_if<Stop>(&through)) {
        answer = MoveAnswer::of(*stopped);
    } else {
        const Rebound& rebound = std::get<Rebound>(through);
        answer.outcome = outcome::kDone;
        // A failed first pass does not undo the move: the outcome stays "done" and the health word
        // says why syncing stopped.
        if (rebound.first_pass) answer.drive_stopped = classify(*rebound.first_pass).health;
        if (minted_before || (request.kind == MoveKind::MergeBack && code)) {
            // Among this run's endings only "done" clears the mark; after a Stop it stays, so that
            // a later merge back can still report the new keyset.
            marks::clear_merge_back_minted(notebook.path(), digest);
            answer.new_keyset = true;
        }
    }
    answer.recovery_code = std::move(code);
    return answer;
}

}  // namespace

MoveSources session_sources(auth::AuthState& auth, const std::string& api_base, std::uint64_t epoch,
                            const relay::StepRelay& steps) {
    MoveSources sources;
    const ClientSource client = [&auth, api_base](std::uint64_t margin) {
        return relay::client_with_margin(auth, api_base, margin);
    };
    // Both places share one maker, which builds a client with the margin asked for at the time of
    // the call.
    sources.first = client;
    sources.second = client;
    sources.refetch = [&auth, api_base, epoch] { return turn_on::refetch(auth, api_base, epoch); };
    sources.steps = &steps;
    return sources;
}

Json move_with(const States& three, const MoveRequest& request, const MoveSources& sources,
               const std::function<void()>& replaced, shell::SessionServices* awake) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto claim = sync.moves().begin();
    // Without the slot nothing is checked or changed, and the move already running goes on
    // undisturbed.
    if (!claim) return move_dto(status_of(notebook, sync, auth), said_word(outcome::kGone));
    std::optional<KeepAwake> kept_awake;
    if (!request.automatic && awake) kept_awake.emplace(KeepAwake::begin(*awake, kClickedSyncCall));
    const MoveAnswer answer = run_under_claim(three, request, sources, replaced, claim->stop());
    // The run has returned, so its gate, write and count are released and the status shows what
    // the move left behind. The claim is still held.
    Json dto = move_dto(status_of(notebook, sync, auth), answer);
    kept_awake.reset();
    return dto;
}

Json auto_merge_back_with(const States& three, std::uint64_t epoch, const MoveSources& sources) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    Json status = status_of(notebook, sync, auth);
    // Uses the status read on entry, so a refusal shows the page the same status it was judged on.
    const auto not_due = [&] { return move_dto(status, said_word(outcome::kNotDue)); };
    const auto account = account_id(auth);
    if (!account || epoch != auth.session_epoch()) return not_due();
    const auto is = [&](const char* key, const Json& want) {
        const auto it = status.find(key);
        return it != status.end() && *it == want;
    };
    // A key missing from the status counts as a mismatch, so an incomplete status starts no run.
    if (!is("gate", "relayBehind") || !is("consented", true) || !is("paused", false) || !is("codeNotSaved", false))
        return not_due();
    if (auth.leaving()) return not_due();
    const std::string digest = settings_sync::store::account_digest(account->text());
    // A keyset mark left by a merge back that did not reach "done" keeps automatic runs off.
    if (marks::merge_back_minted(notebook.path(), digest)) return not_due();
    // Comes after the other checks because each path from here on has to release it, the ledger's
    // refusal included.
    if (!sync.drive_memory().begin_auto_merge_back()) return not_due();

    marks::Ledger ledger(notebook.path(), digest);
    // With the automatic slot held, an entry still marked as started is not another automatic run
    // under way here. It is settled first, so that the ledger judges the settled entry.
    ledger.settle_stale();
    if (!ledger.allows(static_cast<std::int64_t>(now_ms()))) {
        sync.drive_memory().end_auto_merge_back();
        return not_due();
    }
    // Booked before the move, so a run that is cut short leaves its start in the ledger.
    ledger.started();
    Json dto = move_with(three, MoveRequest{epoch, MoveKind::MergeBack, true}, sources, [] {}, nullptr);
    ledger.run_ended();
    // The words "gone", "stopped" and "needsConsent" match no branch below: such a run ends
    // without counting as a success or as a failed try.
    const std::string said = dto.value("outcome", std::string());
    if (said == outcome::kDone) ledger.succeeded(static_cast<std::int64_t>(now_ms()));
    else if (said == outcome::kFailed || said == outcome::kSignIn) ledger.failed();
    else if (said == outcome::kNeedsJoin || said == outcome::kNeedsPerson || said == outcome::kDeviceLimit)
        ledger.needs_person();
    sync.drive_memory().end_auto_merge_back();
    return dto;
}

}  // namespace quorvane::sync_client::moves
