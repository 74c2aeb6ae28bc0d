/*
 * Connects two command names to their handlers: one measures instructions through off_thread and
 * answers with JSON, the other unloads the local model and answers with null.
 */
#include "cleanup/commands.hpp"

#include "cleanup/instructions_size.hpp"
#include "cleanup/local_cleanup.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::cleanup {

namespace {

using dispatch::Answer;
using dispatch::Invocation;

Answer instructions_size_command(Invocation& call) {
    auto text = QV_TRY(call.arg<std::string>("text"));
    auto local = call.states().get<LocalCleanup>();
    // The closure holds the text and its own copy of the state handle, so it refers to none of
    // this function's locals.
    return Answer::value(QV_TRY(offload::off_thread(
        [local, text = std::move(text)]()
            -> quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> {
            return instructions_size(text, local.get()).json();
        })));
}

Answer model_unload_command(Invocation& call) {
    auto local = QV_TRY(call.state<LocalCleanup>("cleanup"));
    local->unload();
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // A failed first registration returns at once, and the second command is then not registered.
    QV_TRY_VOID(
        dispatcher.register_command("cleanup_instructions_size", instructions_size_command));
    return dispatcher.register_command("cleanup_model_unload", model_unload_command);
}

}  // namespace quorvane::cleanup
