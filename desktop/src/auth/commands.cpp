/*
 * Connects the account commands to the dispatcher. The handlers fetch the shared auth state,
 * capture it by value in a closure so it outlives the handler's own variables, and run that
 * closure through off_thread. A failure at any QV_TRY ends the command with that error.
 */
#include "auth/commands.hpp"

#include "auth/account_list_commands.hpp"
#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::auth {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using Status = AuthResult<nlohmann::ordered_json>;

Answer status_command(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(QV_TRY(offload::off_thread([state]() -> Status { return state->foreground_status(); })));
}

Answer retry_command(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(QV_TRY(offload::off_thread([state]() -> Status { return state->retry_session_read(); })));
}

Answer sign_out_command(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    auto notebook = call.states().get<state::NotebookState>();
    return Answer::value(QV_TRY(offload::off_thread([state, notebook]() -> Status {
        // The claim comes first, so a refused claim leaves the generation and the session
        // untouched. It stays in scope until the closure returns, which means the status is read
        // while the claim is still held.
        auto leaving = QV_TRY(state->claim_leaving(LeavingKind::SigningOut));
        // Work pinned to the previous generation notices the change.
        if (notebook) notebook->generation().fetch_add(1);
        state->sign_out();
        return state->status();
    })));
}

}  // namespace

// Stops at the first registration that fails; commands registered before it are not withdrawn.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("auth_status", status_command));
    QV_TRY_VOID(dispatcher.register_command("auth_retry_session_read", retry_command));
    QV_TRY_VOID(register_account_list_commands(dispatcher));
    return dispatcher.register_command("auth_sign_out", sign_out_command);
}

}  // namespace quorvane::auth
