/*
 * Connects three settings commands to the shared ProviderCleanup. Each handler fetches the state
 * and hands the blocking work to another thread, whose JSON result becomes the command's answer.
 * The job captures its own shared pointer, so the state stays alive until the work ends.
 */
#include "cleanup/provider/commands.hpp"

#include "cleanup/provider/provider_cleanup.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::cleanup::provider {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using Json = quorvane_support::Result<nlohmann::ordered_json, error::BridgeError>;

quorvane_support::Result<std::shared_ptr<ProviderCleanup>, error::BridgeError> state_of(
    Invocation& call) {
    auto state = call.states().get<ProviderCleanup>();
    if (!state)
        return quorvane_support::fail(
            error::BridgeError::unsupported("this build has no key store for an AI provider"));
    return state;
}

Answer status_command(Invocation& call) {
    auto state = QV_TRY(state_of(call));
    return Answer::value(
        QV_TRY(offload::off_thread([state]() -> Json { return status_json(state->status()); })));
}

// The arguments are read before the state is looked up, so a malformed form is reported even when
// no state is registered.
Answer save_command(Invocation& call) {
    auto form = QV_TRY(call.arg_with<Form>("form", read_form));
    auto accepted = QV_TRY(call.optional_arg<std::string>("noticeAccepted"));
    auto state = QV_TRY(state_of(call));
    return Answer::value(
        QV_TRY(offload::off_thread([state, form = std::move(form), accepted]() -> Json {
            // A refused field is an ordinary JSON answer at this point; only a BridgeError leaves
            // through QV_TRY and makes the command itself fail.
            return answer_json(QV_TRY(state->save(form, accepted)));
        })));
}

Answer remove_command(Invocation& call) {
    auto state = QV_TRY(state_of(call));
    return Answer::value(QV_TRY(
        offload::off_thread([state]() -> Json { return answer_json(QV_TRY(state->remove())); })));
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("cleanup_provider_status", status_command));
    QV_TRY_VOID(dispatcher.register_command("cleanup_provider_save", save_command));
    return dispatcher.register_command("cleanup_provider_remove", remove_command);
}

}  // namespace quorvane::cleanup::provider
