/*
 * Connects four account commands to AuthState. Each handler reads its arguments and state from the
 * invocation first, then runs the service call through off_thread and hands back the JSON value. A
 * failure in any of these steps leaves the handler early through QV_TRY.
 */
#include "auth/account_list_commands.hpp"

#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::auth {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using Listed = AuthResult<nlohmann::ordered_json>;

// Works for any row type with a to_json overload. Starting from array() makes an empty list come
// out as [] and not as null.
template <class Dto>
nlohmann::ordered_json listed(const std::vector<Dto>& rows) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& row : rows) out.push_back(to_json(row));
    return out;
}

Answer identities_command(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(QV_TRY(
        offload::off_thread([state]() -> Listed { return listed(QV_TRY(state->identities())); })));
}

Answer devices_command(Invocation& call) {
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(QV_TRY(
        offload::off_thread([state]() -> Listed { return listed(QV_TRY(state->devices())); })));
}

Answer revoke_device_command(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto state = QV_TRY(call.state<AuthState>("auth"));
    // The notebook is optional, unlike the sign-in state: a null is allowed here and checked
    // before the generation is raised.
    auto notebook = call.states().get<state::NotebookState>();
    return Answer::value(QV_TRY(offload::off_thread([state, notebook, id]() -> AuthResult<bool> {
        // Read before the call, so that a session that was there and is now gone can be told from
        // one that never was. Revoking another device leaves stored() filled and the generation as
        // it is.
        const bool stored_before = state->stored().has_value();
        const bool revoked = QV_TRY(state->revoke_device(id));
        // Signing this device out is a sign-out: work pinned to the old
        // generation notices it.
        if (stored_before && !state->stored() && notebook) notebook->generation().fetch_add(1);
        return revoked;
    })));
}

Answer remove_identity_command(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto state = QV_TRY(call.state<AuthState>("auth"));
    return Answer::value(QV_TRY(offload::off_thread([state, id]() -> AuthResult<std::string> {
        return std::string(wire_word(QV_TRY(state->remove_identity(id))));
    })));
}

}  // namespace

// Stops at the first command that cannot be registered and returns that error; the ones registered
// before it are not taken back here.
quorvane_support::Result<void, std::string> register_account_list_commands(
    dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("auth_identities", identities_command));
    QV_TRY_VOID(dispatcher.register_command("auth_devices", devices_command));
    QV_TRY_VOID(dispatcher.register_command("auth_revoke_device", revoke_device_command));
    return dispatcher.register_command("auth_remove_identity", remove_identity_command);
}

}  // namespace quorvane::auth
