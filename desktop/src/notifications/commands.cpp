#include "notifications/commands.hpp"

#include <cstdint>
#include <vector>

#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

namespace {

dispatch::Answer set_config_command(dispatch::Invocation& call) {
    auto enabled = QV_TRY(call.arg<bool>("enabled"));
    auto hour = QV_TRY(call.arg<std::uint32_t>("reminderHour"));
    auto minute = QV_TRY(call.arg<std::uint32_t>("reminderMinute"));
    auto alerts = QV_TRY(call.optional_arg<std::vector<std::int64_t>>("alertMinutes"));
    // Without an open notebook there is no scheduler to configure.
    if (auto scheduler = call.states().get<NotificationScheduler>())
        notifications_set_config(*scheduler, enabled, hour, minute, alerts);
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("notifications_set_config", set_config_command);
}

}  // namespace quorvane::notifications
