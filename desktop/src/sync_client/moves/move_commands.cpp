/*
 * Puts the moves behind three named commands: run a chosen move, try the unattended merge back,
 * and take the look. Each goes through moving_states, which leaves the calling thread and finds
 * the shared states before any work starts. The two that move build their relay sources for one
 * session epoch, so the whole run is tied to that session.
 */
#include "sync_client/moves/move_commands.hpp"

#include "emptied/halves.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/moves/look.hpp"
#include "sync_client/moves/run.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::moves {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using Json = nlohmann::ordered_json;

// Runs `work` over the three states on the blocking pool; without them
// (the notebook did not open) the answer is Panicked.
template <class Work>
quorvane_support::Result<Json, BridgeError> moving_states(Invocation& call, Work&& work) {
    // The captures are by reference: off_thread answers with the work's own result, so this frame
    // must last until the work is done.
    return offload::off_thread([&]() -> quorvane_support::Result<Json, BridgeError> {
        auto found = states(call.states());
        if (!found) return quorvane_support::fail(BridgeError::panicked());
        return work(*found);
    });
}

// Both failures are worded as argument errors and list the accepted words, so a new move kind has
// to be added to that text as well.
quorvane_support::Result<MoveKind, std::string> read_kind(const nlohmann::json& value) {
    if (!value.is_string()) return quorvane_support::fail(std::string("invalid type, expected a string"));
    const auto& word = value.get_ref<const std::string&>();
    if (auto kind = move_kind(word)) return *kind;
    return quorvane_support::fail(
        std::string("unknown variant, expected one of `bringIn`, `noNotesTurnOn`, `merge`, `mergeBack`"));
}

Answer move_run_command(Invocation& call) {
    const MoveKind kind = QV_TRY(call.arg_with<MoveKind>("kind", read_kind));
    // The page sends the epoch it got from its look. Taking the current one here instead would let
    // a move chosen under an earlier session run in a new one.
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("epoch"));
    auto app = call.states().get<shell::AppHandle>();
    auto answer = QV_TRY(moving_states(call, [&](const States& three) -> quorvane_support::Result<Json, BridgeError> {
        // Declared before the sources, which reach it through their steps pointer, so that it
        // outlives them.
        const relay::HttpStepRelay steps(three.sync->api_base());
        const MoveSources sources = session_sources(*three.auth, three.sync->api_base(), epoch, steps);
        // Passed down rather than called here, because only the move knows whether and when the
        // notebook is replaced.
        const auto replaced = [&call] {
            emptied::Host host{call.states(), call.events(), {}};
            emptied::replaced_host_half(host);
        };
        // Without an app handle the move runs with no session services, so this pointer may be
        // null.
        shell::SessionServices* awake = app ? &app->platform().session_services() : nullptr;
        Json dto = move_with(three, MoveRequest{epoch, kind, false}, sources, replaced, awake);
        // Announced whatever the outcome, since a move that stopped early may still have changed
        // what the page shows.
        three.sync->hooks().announce_notebook_changed();
        return dto;
    }));
    return Answer::value(answer);
}

Answer merge_back_auto_command(Invocation& call) {
    auto answer = QV_TRY(moving_states(call, [&](const States& three) -> quorvane_support::Result<Json, BridgeError> {
        // No page chose this run, so it takes the session that is current as it starts.
        const std::uint64_t epoch = three.auth->session_epoch();
        const relay::HttpStepRelay steps(three.sync->api_base());
        const MoveSources sources = session_sources(*three.auth, three.sync->api_base(), epoch, steps);
        Json dto = auto_merge_back_with(three, epoch, sources);
        // An unattended try that did nothing stays quiet; only a finished one is announced here.
        if (dto.value("outcome", std::string()) == outcome::kDone) three.sync->hooks().announce_notebook_changed();
        return dto;
    }));
    return Answer::value(answer);
}

Answer move_look_command(Invocation& call) {
    auto answer = QV_TRY(moving_states(call, [](const States& three) -> quorvane_support::Result<Json, BridgeError> {
        return look_with(three, three.sync->api_base());
    }));
    return Answer::value(answer);
}

}  // namespace

quorvane_support::Result<void, std::string> register_move_commands(dispatch::Dispatcher& dispatcher) {
    // The first refusal is returned at once; commands registered before it stay registered.
    if (auto r = dispatcher.register_command("sync_move_run", move_run_command); !r) return r;
    if (auto r = dispatcher.register_command("sync_merge_back_auto", merge_back_auto_command); !r) return r;
    return dispatcher.register_command("sync_move_look", move_look_command);
}

}  // namespace quorvane::sync_client::moves
