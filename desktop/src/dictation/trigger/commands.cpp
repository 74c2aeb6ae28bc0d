#include "dictation/trigger/commands.hpp"

#include <chrono>
#include <cmath>
#include <future>

#include "dictation/trigger/host.hpp"
#include "dictation/trigger/pill.hpp"
#include "error/bridge_error.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::dictation::trigger {

namespace {

using dispatch::Answer;
using dispatch::Invocation;

constexpr auto kLoopPatience = std::chrono::seconds(5);

// Trigger changes run on the loop thread; a command delivered elsewhere
// waits for the loop to run the refresh, and answers the status as it
// stands if the loop does not answer in time.
TriggerStatus refreshed(const std::shared_ptr<TriggerHost>& host) {
    shell::Platform& platform = host->platform();
    if (platform.on_loop_thread()) return host->refresh_trigger();
    auto promise = std::make_shared<std::promise<TriggerStatus>>();
    auto answer = promise->get_future();
    platform.post([host, promise] { promise->set_value(host->refresh_trigger()); });
    if (answer.wait_for(kLoopPatience) != std::future_status::ready) return host->status();
    return answer.get();
}

Answer refresh_command(Invocation& call) {
    auto host = QV_TRY(call.state<TriggerHost>("dictation trigger"));
    return Answer::value(refreshed(host).to_json());
}

Answer open_settings_command(Invocation&) {
    return error::BridgeError::invalid_argument(
        "dictation", "could not open settings: not available on this system");
}

// Any value reads: what is not a number gives the pill its smallest height.
quorvane_support::Result<double, std::string> any_height(const nlohmann::json& value) {
    return value.is_number() ? value.get<double>() : std::nan("");
}

Answer pill_show_command(Invocation& call) {
    auto height = QV_TRY(call.optional_arg_with<double>("height", any_height));
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    if (auto shown = show_pill(app->platform(), height.value_or(std::nan(""))); !shown)
        return error::BridgeError::invalid("window", std::move(shown).error());
    return nullptr;
}

Answer pill_hide_command(Invocation& call) {
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    if (auto hidden = hide_pill(app->platform()); !hidden)
        return error::BridgeError::invalid("window", std::move(hidden).error());
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("dictation_trigger_refresh", refresh_command));
    QV_TRY_VOID(dispatcher.register_command("dictation_input_monitoring_request", refresh_command));
    QV_TRY_VOID(dispatcher.register_command("dictation_pill_show", pill_show_command));
    QV_TRY_VOID(dispatcher.register_command("dictation_pill_hide", pill_hide_command));
    return dispatcher.register_command("dictation_open_input_monitoring_settings",
                                       open_settings_command);
}

}  // namespace quorvane::dictation::trigger
