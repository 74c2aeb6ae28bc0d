/*
 * Carries out a start over the person has agreed to and builds its JSON answer. The run claims the
 * running-move slot, compares the epoch and the counts with what was confirmed, asks the relay
 * once, and hands the shared core a check that repeats both comparisons under the drive gate. A
 * refusal at any of these points ends the run before the reset.
 */
#include "sync_client/start_over/confirmed.hpp"

#include "sync_client/hub/relay_look.hpp"
#include "sync_client/start_over/checked.hpp"
#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client::start_over {

namespace {

using Json = nlohmann::ordered_json;

StartOverRun run_of(std::string outcome, std::optional<std::string> failure = std::nullopt,
                    std::optional<StartOverAsk> ask = std::nullopt) {
    return StartOverRun{std::move(outcome), std::move(failure), std::move(ask)};
}

// The relay looked at once: none goes on, else the failed run.
std::optional<StartOverRun> relay_refuses(auth::AuthState& auth, const std::string& api_base) {
    // Whether the relay holds a backup makes no difference here; only a relay that is offline,
    // closed or cannot be checked stops the run.
    switch (moves::relay_look(moves::ask_relay_state(auth, api_base))) {
        case moves::RelayLook::HasBackup:
        case moves::RelayLook::NothingBackedUp: return std::nullopt;
        case moves::RelayLook::Offline: return run_of("failed", "offline");
        case moves::RelayLook::SyncClosed: return run_of("failed", "syncClosed");
        case moves::RelayLook::CouldNotCheck: break;
    }
    return run_of("failed", "serverFailed");
}

StartOverRun checked_run(const States& three, const std::string& api_base, std::uint64_t epoch,
                         const StartOverWaiting& confirmed) {
    auto& auth = *three.auth;
    if (auth.session_epoch() != epoch) return run_of("gone");
    // This first comparison spares the relay request when the answer is already no; the one made
    // under the gate decides.
    if (auto stop = beyond_confirmed(ask_with(auth, *three.notebook), confirmed)) return *stop;
    if (auto refused = relay_refuses(auth, api_base)) return *refused;

    // Kept outside the check so that the question read under the gate is still at hand in the
    // switch: Ask sends its new counts back, and Failed takes its failure word.
    std::optional<StartOverAsk> stored;
    const AdmitCheck admit = [&]() -> std::optional<RunWord> {
        if (auth.session_epoch() != epoch) return RunWord::Gone;
        stored = ask_with(auth, *three.notebook);
        const auto stop = beyond_confirmed(*stored, confirmed);
        if (!stop) return std::nullopt;
        if (stop->outcome == "failed") return RunWord::Failed;
        return stop->outcome == "ask" ? RunWord::Ask : RunWord::Gone;
    };
    switch (start_over_checked(three, three.auth, api_base, Filing::SignedIn, admit)) {
        case RunWord::Done: return run_of("startedOver");
        case RunWord::Ask: return run_of("ask", std::nullopt, stored);
        case RunWord::Failed: {
            // After a join hold or a failed reset the stored question carries no failure of its
            // own, so the word is "other".
            const bool told = stored && stored->failure;
            return run_of("failed", told ? *stored->failure : "other");
        }
        case RunWord::Gone:
        case RunWord::SignIn: break;
    }
    return run_of("gone");
}

}  // namespace

std::optional<StartOverRun> beyond_confirmed(const StartOverAsk& fresh, const StartOverWaiting& confirmed) {
    if (fresh.outcome == "failed") return run_of("failed", fresh.failure.value_or("other"));
    if (fresh.outcome == "startNow") return std::nullopt;
    if (fresh.outcome != "confirm") return run_of("gone");
    // Each count is compared by itself, not the sum: with {2, 3} confirmed, {1, 3} goes on, while
    // {3, 0} asks again although it drops less in all.
    if (fresh.waiting.categories <= confirmed.categories && fresh.waiting.in_join <= confirmed.in_join)
        return std::nullopt;
    return run_of("ask", std::nullopt, fresh);
}

Json confirmed_with(const States& three, const StartOverRun& run) {
    Json dto;
    dto["status"] = status_of(*three.notebook, *three.sync, *three.auth);
    dto["outcome"] = run.outcome;
    dto["failure"] = run.failure ? Json(*run.failure) : Json(nullptr);
    dto["ask"] = run.ask ? ask_dto(*run.ask) : Json(nullptr);
    return dto;
}

Json run_confirmed(const States& three, const std::string& api_base, std::uint64_t epoch,
                   const StartOverWaiting& confirmed) {
    Json answer;
    {
        const std::optional<MoveRun> claim = three.sync->moves().begin();
        const StartOverRun run = claim ? checked_run(three, api_base, epoch, confirmed) : run_of("gone");
        // The status is read while the claim is still held; the end of the block gives the slot
        // back before the announcement.
        answer = confirmed_with(three, run);
    }
    three.sync->hooks().announce_notebook_changed();
    return answer;
}

}  // namespace quorvane::sync_client::start_over
