// The settings-sync commands: each hands one answer of the person to the
// bridge, refuses answers given to a status from before the last change of
// the signed-in session, and answers (and broadcasts) the new status.
#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "error/debug_text.hpp"
#include "offload/off_thread.hpp"
#include "settings_sync/commands.hpp"
#include "settings_sync/snapshot_dto.hpp"
#include "settings_sync/status.hpp"

namespace quorvane::settings_sync {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;
using quorvane_support::Result;

namespace {

using BridgeAnswer = std::function<void(SettingsBridge&, const BridgeContext&, std::uint64_t session)>;

// The common body of every answer, on the blocking pool.
Result<nlohmann::ordered_json, BridgeError> answer_with_status(dispatch::Services app, std::uint64_t session,
                                                   const BridgeAnswer& operation, bool nudge_after) {
    auto store = app.states.get<SettingsStore>();
    // Without a store there is no state to answer with, so the call fails before anything has run.
    if (!store) return fail(BridgeError::panicked());
    const auto before = store->snapshot().revision;
    auto bridge = app.states.get<SettingsBridge>();
    // An answer to an outdated status skips the operation but not the rest: the caller gets the
    // current status instead of an error. The session is also handed on to the operation, because
    // it can change between this check and the work itself.
    if (!bridge || bridge->session.load() == session) {
        (void)with_bridge(app.states, [&](SettingsBridge& b, const BridgeContext& context) {
            operation(b, context, session);
            // The nudge comes after the operation, so that whoever it wakes finds the operation's
            // changes in place. A context may come without one.
            if (nudge_after && context.nudge) context.nudge();
        });
    }
    // The revision tells whether the store changed since the call began. An answer that touches
    // nothing but the shown status, or that was skipped, therefore need not send the settings
    // around.
    if (auto after = store->snapshot(); after.revision != before)
        app.events.emit(kSettingsChanged, dispatch::EventTarget::all(), snapshot_dto(after));
    // Built after the operation, so the broadcast and the returned answer show its effect and
    // agree with each other.
    auto status = status_of(app.states);
    tell(app, status);
    return status.to_json();
}

// The lambda borrows app, session and operation from this frame by reference, so the frame must
// stay until off_thread has given its result. With nudge_after left at false, the sync client is
// not woken from here.
Answer run_answer(Invocation& call, std::uint64_t session, BridgeAnswer operation, bool nudge_after = false) {
    const dispatch::Services app{call.states(), call.events()};
    auto status = QV_TRY(offload::off_thread(
        [&]() -> Result<nlohmann::ordered_json, BridgeError> { return answer_with_status(app, session, operation, nudge_after); }));
    return Answer::value(status);
}

// Looks up by storage name, such as "theme" for the setting whose register is named "appearance".
// On success the pointer is never null, so callers may dereference it.
Result<const SyncedSetting*, BridgeError> named_setting(const std::string& key) {
    const auto* setting = of_storage(key);
    if (!setting) return fail(BridgeError::invalid("setting", error::debug_quoted(key) + " is not a synced setting"));
    return setting;
}

// Two layers keep two cases apart: an empty optional inside a success is an explicit null, while a
// failure is a value of the wrong type, such as 5.
Result<std::optional<std::string>, std::string> key_or_null(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) return fail(std::string("expected a string or null"));
    return std::optional<std::string>(value.get<std::string>());
}

// Arguments are checked before run_answer, so a bad key is refused without a trip to the pool.
Answer dismiss_collision_command(Invocation& call) {
    auto key = QV_TRY(call.arg<std::string>("key"));
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    const auto* setting = QV_TRY(named_setting(key));
    return run_answer(call, session, [setting](SettingsBridge& b, const BridgeContext&, std::uint64_t) {
        b.dismiss_collision(*setting);
    });
}

// A null key passes a null pointer on to dismiss_replaced, a named one passes its setting. An
// unknown name is an error and never falls back to null.
Answer dismiss_replaced_command(Invocation& call) {
    auto key = QV_TRY(call.arg_with<std::optional<std::string>>("key", key_or_null));
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    const SyncedSetting* setting = nullptr;
    if (key) setting = QV_TRY(named_setting(*key));
    return run_answer(call, session,
               [setting](SettingsBridge& b, const BridgeContext&, std::uint64_t) { b.dismiss_replaced(setting); });
}

Answer dismiss_undo_command(Invocation& call) {
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    // Dismissals do not take the session, so the comparison in answer_with_status is the one check
    // that applies to them.
    return run_answer(call, session, [](SettingsBridge& b, const BridgeContext&, std::uint64_t) { b.dismiss_undo(); });
}

Answer undo_command(Invocation& call) {
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    // Here the session goes along to the bridge, which ignores an undo given under an older one.
    return run_answer(call, session, [](SettingsBridge& b, const BridgeContext& c, std::uint64_t s) { b.undo(c, s); });
}

Answer keep_this_device_command(Invocation& call) {
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    return run_answer(call, session,
               [](SettingsBridge& b, const BridgeContext& c, std::uint64_t s) { b.keep_this_device(c, s); });
}

Answer use_other_devices_command(Invocation& call) {
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    return run_answer(call, session,
               [](SettingsBridge& b, const BridgeContext& c, std::uint64_t s) { b.use_other_devices(c, s); });
}

// keep_on is used twice: as the answer itself and as nudge_after. Keeping sync on wakes the sync
// client, turning it off does not.
Answer answer_notice_command(Invocation& call) {
    auto keep_on = QV_TRY(call.arg<bool>("keepOn"));
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    return run_answer(
        call, session,
        [keep_on](SettingsBridge& b, const BridgeContext& c, std::uint64_t s) { b.acknowledge(c, keep_on, s); },
        keep_on);
}

// As with the notice, on doubles as nudge_after, so switching off sends no nudge.
Answer set_include_command(Invocation& call) {
    auto on = QV_TRY(call.arg<bool>("on"));
    auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    return run_answer(
        call, session, [on](SettingsBridge& b, const BridgeContext& c, std::uint64_t s) { b.set_include(c, on, s); },
        on);
}

// Needs no session, since it changes nothing. It still tells the status to listeners, so a plain
// query also brings them up to date.
Answer sync_status_command(Invocation& call) {
    const dispatch::Services app{call.states(), call.events()};
    auto status = QV_TRY(offload::off_thread([&]() -> Result<nlohmann::ordered_json, BridgeError> {
        auto built = status_of(app.states);
        tell(app, built);
        return built.to_json();
    }));
    return Answer::value(status);
}

}  // namespace

quorvane_support::Result<void, std::string> register_sync_commands(dispatch::Dispatcher& dispatcher) {
    const std::pair<const char*, dispatch::Handler> commands[] = {
        {"settings_dismiss_collision", dismiss_collision_command},
        {"settings_dismiss_replaced", dismiss_replaced_command},
        {"settings_dismiss_undo", dismiss_undo_command},
        {"settings_undo", undo_command},
        {"settings_keep_this_device", keep_this_device_command},
        {"settings_use_other_devices", use_other_devices_command},
        {"settings_answer_notice", answer_notice_command},
        {"settings_set_include", set_include_command},
        {"settings_sync_status", sync_status_command},
    };
    // Stops at the first refused name and returns that error; the commands before it in the table
    // stay registered.
    for (const auto& [name, handler] : commands)
        if (auto r = dispatcher.register_command(name, handler); !r) return r;
    return {};
}

}  // namespace quorvane::settings_sync
