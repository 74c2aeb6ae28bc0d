/*
 * Turns sign-in commands into calls on the shared AuthState and shapes what comes back as JSON.
 * Commands that may change the session go through then_status, which runs the step and then
 * answers the fresh status; the two confirmations go through confirmation, which answers a single
 * word. Both look up the state first and hand the work to the pool. register_sign_in_commands
 * binds each handler to its name.
 */
#include "auth/sign_in_commands.hpp"

#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::auth {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using Json = nlohmann::ordered_json;
using Status = AuthResult<Json>;

// Runs `work` on the pool; on success answers the status.
template <class Work>
Answer then_status(Invocation& call, Work work) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(QV_TRY(offload::off_thread([state, work]() -> Status {
        // A failed step returns its error here, so a status is answered only after success; both
        // run in one pool job.
        QV_TRY_VOID(work(*state));
        return state->status();
    })));
}

template <class Work>
Answer confirmation(Invocation& call, Work work) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    const Confirmation c = QV_TRY(offload::off_thread([state, work]() { return work(*state); }));
    return Answer::value(Json(std::string(wire_word(c))));
}

Answer sign_in_google(Invocation& call) {
    return then_status(call, [](AuthState& s) { return s.sign_in_google(); });
}

Answer confirm_google(Invocation& call) {
    return confirmation(call, [](AuthState& s) { return s.confirm_google(); });
}

Answer cancel_sign_in(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    // Runs on the calling thread: a cancel needs no free pool thread while the sign-in it ends is
    // still blocking one.
    state->auth_cancel_sign_in();
    return Answer::value(Json(nullptr));
}

Answer apple_begin(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(
        Json(QV_TRY(offload::off_thread([state]() { return state->apple_begin(); }))));
}

Answer apple_wait(Invocation& call) {
    return then_status(call, [](AuthState& s) -> AuthResult<void> {
        // Only success or failure matters here; a wait ended by a cancel succeeds, and the status
        // then says signedOut.
        QV_TRY_VOID(s.apple_wait());
        return {};
    });
}

Answer apple_complete(Invocation& call) {
    // Read before any work is queued, so a call without "code" fails with no request sent.
    auto code = QV_TRY(call.arg<std::string>("code"));
    return then_status(call,
                       [code = std::move(code)](AuthState& s) { return s.apple_complete(code); });
}

Answer confirm_apple(Invocation& call) {
    return confirmation(call, [](AuthState& s) { return s.confirm_apple(); });
}

Answer link_existing(Invocation& call) {
    return then_status(call, [](AuthState& s) { return s.link_existing(); });
}

Answer link_separate(Invocation& call) {
    return then_status(call, [](AuthState& s) { return s.link_separate(); });
}

Answer link_cancel(Invocation& call) {
    return then_status(call, [](AuthState& s) -> AuthResult<void> {
        // link_cancel returns nothing, even with no offer waiting, so success is supplied here.
        s.link_cancel();
        return {};
    });
}

}  // namespace

quorvane_support::Result<void, std::string> register_sign_in_commands(
    dispatch::Dispatcher& dispatcher) {
    // Stops at the first refusal and returns it; names registered before it are not taken back.
    QV_TRY_VOID(dispatcher.register_command("auth_sign_in_google", sign_in_google));
    QV_TRY_VOID(dispatcher.register_command("auth_confirm_google", confirm_google));
    QV_TRY_VOID(dispatcher.register_command("auth_cancel_sign_in", cancel_sign_in));
    QV_TRY_VOID(dispatcher.register_command("auth_apple_begin", apple_begin));
    QV_TRY_VOID(dispatcher.register_command("auth_apple_wait", apple_wait));
    QV_TRY_VOID(dispatcher.register_command("auth_apple_complete", apple_complete));
    QV_TRY_VOID(dispatcher.register_command("auth_confirm_apple", confirm_apple));
    QV_TRY_VOID(dispatcher.register_command("auth_link_existing", link_existing));
    QV_TRY_VOID(dispatcher.register_command("auth_link_separate", link_separate));
    return dispatcher.register_command("auth_link_cancel", link_cancel);
}

}  // namespace quorvane::auth
