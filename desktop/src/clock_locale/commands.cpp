/*
 * Registers the command whose handler gets the tag from current through off_thread and answers it
 * as a JSON string, or null when there is no tag. A failed registration goes back to the caller as
 * an error string.
 */
#include "clock_locale/commands.hpp"

#include <nlohmann/json.hpp>

#include "clock_locale/clock_locale.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::clock_locale {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("host_clock_locale", [](dispatch::Invocation&) -> dispatch::Answer {
        // Normally cached by the start-up's warm-up; computed here otherwise.
        auto tag = QV_TRY(offload::off_thread([]() -> quorvane_support::Result<nlohmann::json, error::BridgeError> {
            const auto& value = current();
            return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
        }));
        return dispatch::Answer::value(tag);
    });
}

}  // namespace quorvane::clock_locale
