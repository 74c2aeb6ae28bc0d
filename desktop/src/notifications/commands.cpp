/*
 * Connects the reminder commands to the scheduler, the alert centre and the store of opened
 * alerts, which the handlers look up in the call's states. Permission is read, and asked for,
 * through off_thread; the other handlers work directly. An absent scheduler or store is an
 * ordinary case, answered with null or default values instead of an error. Registration ties the
 * handlers to their names.
 */
#include "notifications/commands.hpp"

#include <cstdint>
#include <vector>

#include "error/bridge_error.hpp"
#include "notifications/alert_open.hpp"
#include "notifications/permission.hpp"
#include "notifications/scheduler.hpp"
#include "notifications/settings_opener.hpp"
#include "notifications/status.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::notifications {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

dispatch::Answer set_config_command(dispatch::Invocation& call) {
    // The arguments are read before the scheduler is looked up, so a missing or mistyped one is an
    // error even with no notebook open.
    auto enabled = QV_TRY(call.arg<bool>("enabled"));
    auto hour = QV_TRY(call.arg<std::uint32_t>("reminderHour"));
    auto minute = QV_TRY(call.arg<std::uint32_t>("reminderMinute"));
    auto alerts = QV_TRY(call.optional_arg<std::vector<std::int64_t>>("alertMinutes"));
    // Without an open notebook there is no scheduler to configure.
    if (auto scheduler = call.states().get<NotificationScheduler>())
        notifications_set_config(*scheduler, enabled, hour, minute, alerts);
    return nullptr;
}

Answer status_command(Invocation& call) {
    auto scheduler = call.states().get<NotificationScheduler>();
    auto center = call.states().get<alert_center::AlertCenter>();
    // The lambda holds its own copies of both handles for the work on the other thread. Without a
    // scheduler, the config stays as the DTO starts out.
    auto status =
        QV_TRY(offload::off_thread([scheduler, center]() -> BridgeResult<NotificationStatusDto> {
            NotificationStatusDto status;
            if (scheduler) status.config = scheduler->config();
            status.permission = read_permission(center.get());
            return status;
        }));
    return Answer::value(to_json(status));
}

Answer request_permission_command(Invocation& call) {
    auto scheduler = call.states().get<NotificationScheduler>();
    auto center = call.states().get<alert_center::AlertCenter>();
    auto& events = call.events();
    // Capturing by reference relies on off_thread returning only once the lambda has finished. The
    // answer is the permission read before the OS is asked, so a first request still answers with
    // the NotDetermined word; a later status call reads it afresh.
    auto permission = QV_TRY(offload::off_thread([&]() -> BridgeResult<AlertPermission> {
        const auto permission = read_permission(center.get());
        if (permission == AlertPermission::NotDetermined) ask_the_os(scheduler.get(), events);
        return permission;
    }));
    return Answer::value(std::string(alert_center::permission_word(permission)));
}

Answer take_open_command(Invocation& call) {
    auto opens = call.states().get<AlertOpens>();
    if (!opens) return nullptr;
    auto id = opens->take();
    if (!id) return nullptr;
    return Answer::value(*id);
}

Answer open_settings_command(Invocation&) {
    if (auto opened = open_notification_settings(); !opened)
        return BridgeError::invalid("notifications", "could not open settings: " + opened.error());
    return nullptr;
}

}  // namespace

// Stops at the first name the dispatcher refuses and returns that error; names registered before
// it are not taken back here.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("notifications_set_config", set_config_command));
    QV_TRY_VOID(dispatcher.register_command("notifications_status", status_command));
    QV_TRY_VOID(dispatcher.register_command("notifications_request_permission",
                                            request_permission_command));
    QV_TRY_VOID(dispatcher.register_command("notifications_take_open", take_open_command));
    return dispatcher.register_command("notifications_open_settings", open_settings_command);
}

}  // namespace quorvane::notifications
