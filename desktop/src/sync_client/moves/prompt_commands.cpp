/*
 * Answers the move page's small commands. Those about the prompt and the merge-back tap leave the
 * calling thread, fetch the three states and hand them to the functions in prompts, which work on
 * the marks file. Stopping and closing run in place, because they touch nothing but the moves kept
 * in the sync state.
 */
#include "sync_client/moves/prompt_commands.hpp"

#include "offload/off_thread.hpp"
#include "sync_client/moves/prompts.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::moves {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;

// Without the notebook the sync states were never registered: a fault of
// the set-up, not of the page.
BridgeResult<States> prompt_states(Invocation& call) {
    auto found = states(call.states());
    if (!found) return fail(BridgeError::panicked());
    return std::move(*found);
}

BridgeResult<std::shared_ptr<SyncState>> sync_only(Invocation& call) {
    // Stopping and closing use no notebook or account, so they ask for this one state instead of
    // all three.
    auto sync = call.states().get<SyncState>();
    if (!sync) return fail(BridgeError::panicked());
    return sync;
}

Answer signed_in_command(Invocation& call) {
    // The lambda borrows `call` by reference, which works because the command waits here for its
    // result.
    const bool due = QV_TRY(offload::off_thread([&]() -> BridgeResult<bool> {
        auto three = QV_TRY(prompt_states(call));
        return signed_in_with(*three.auth, *three.notebook);
    }));
    return Answer::value(due);
}

Answer answered_command(Invocation& call) {
    QV_TRY_VOID(offload::off_thread([&]() -> BridgeResult<void> {
        auto three = QV_TRY(prompt_states(call));
        // This returns nothing, so a mark that could not be written does not fail the command; the
        // page gets null either way.
        answered_with(*three.auth, *three.notebook);
        return {};
    }));
    return nullptr;
}

Answer merge_back_tapped_command(Invocation& call) {
    QV_TRY_VOID(offload::off_thread([&]() -> BridgeResult<void> {
        auto three = QV_TRY(prompt_states(call));
        merge_back_tapped_with(*three.auth, *three.sync, *three.notebook);
        return {};
    }));
    return nullptr;
}

Answer stop_command(Invocation& call) {
    auto sync = QV_TRY(sync_only(call));
    // The null below says only that the request was passed on; how the move ended comes with that
    // move's own answer.
    sync->moves().stop_running();
    return nullptr;
}

Answer closed_command(Invocation& call) {
    auto sync = QV_TRY(sync_only(call));
    // Keeping none drops the join that Door::needs_join left for the page.
    sync->moves().keep_join(std::nullopt);
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_prompt_commands(dispatch::Dispatcher& dispatcher) {
    // The first registration that fails ends the set-up with its error, and the commands after it
    // are not registered.
    QV_TRY_VOID(dispatcher.register_command("sync_move_signed_in", signed_in_command));
    QV_TRY_VOID(dispatcher.register_command("sync_move_answered", answered_command));
    QV_TRY_VOID(dispatcher.register_command("sync_merge_back_tapped", merge_back_tapped_command));
    QV_TRY_VOID(dispatcher.register_command("sync_move_stop", stop_command));
    return dispatcher.register_command("sync_move_closed", closed_command);
}

}  // namespace quorvane::sync_client::moves
