/*
 * Looks up the state the commands share and converts ids and times for them.
 */
#include "commands/notebook_access.hpp"

#include <chrono>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "state/registered.hpp"

namespace quorvane::commands {

BridgeResult<std::shared_ptr<NotebookState>> notebook_of(const Invocation& call) {
    return state::registered_notebook(call.states());
}

std::shared_ptr<ask::AskState> ask_of(const Invocation& call) {
    if (auto registered = call.states().get<ask::AskState>()) return registered;
    // Built once, on the first call that finds nothing registered, then shared by later ones.
    static const auto without_models = std::make_shared<ask::AskState>();
    return without_models;
}

BridgeResult<Uuid> parse_id(std::string_view text) { return dto::uuid("id", text); }

std::int64_t millis(quorvane_storage::domain::Timestamp at) {
    // The cast cuts toward zero: 1.9 ms gives 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace quorvane::commands
