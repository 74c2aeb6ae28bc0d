/*
 * Answers the bridge's login item commands by reading or changing the autostart entry and the
 * marker files. Arguments and states are taken from the call first, then the file work of the
 * status, set and show-window commands runs through off_thread. Those three finish by reading the
 * status afresh, so the caller gets what is on disk and not what it asked for. Marker states may
 * be absent for them, while the next-start command requires its own.
 */
#include "login_item/commands.hpp"

#include "error/bridge_error.hpp"
#include "login_item/autostart.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::login_item {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

// Fails only when the entry can't be looked up. An unregistered marker reads as showWindow false,
// not as an error.
quorvane_support::Result<nlohmann::ordered_json, std::string> status(const ShowWindowAtLogin* show_window) {
    auto on = enabled();
    if (!on) return quorvane_support::fail(std::move(on).error());
    return nlohmann::ordered_json{
        {"supported", true},
        {"enabled", *on},
        {"translocated", false},  // no system moves this program before it runs
        {"showWindow", show_window != nullptr && marker_exists(show_window->path)},
    };
}

namespace {

BridgeResult<nlohmann::ordered_json> status_or_error(const ShowWindowAtLogin* show_window) {
    auto answer = status(show_window);
    if (!answer) return quorvane_support::fail(BridgeError::invalid("login item", std::move(answer).error()));
    return std::move(answer).value();
}

Answer status_command(Invocation& call) {
    auto show_window = call.states().get<ShowWindowAtLogin>();
    // The lambda holds its own shared pointer, so the marker state stays alive while the work
    // runs.
    auto out = QV_TRY(offload::off_thread([show_window] { return status_or_error(show_window.get()); }));
    return Answer::value(out);
}

Answer set_command(Invocation& call) {
    auto on = QV_TRY(call.arg<bool>("on"));
    auto chose = call.states().get<ChoseStartAtLogin>();
    auto show_window = call.states().get<ShowWindowAtLogin>();
    auto out = QV_TRY(offload::off_thread([=]() -> BridgeResult<nlohmann::ordered_json> {
        // Every failure here is the entry's or a marker's file (a full disk,
        // a folder that refuses): said as storage, never as a bad argument.
        auto fail_with = [](std::string text) {
            return quorvane_support::fail(BridgeError::storage("the login item could not be changed: " + text));
        };
        if (chose && !on) {
            // The choice goes first, so a failed turn-off never leaves it.
            if (auto removed = remove_marker(chose->path); !removed) return fail_with(removed.error());
        }
        auto switched = on ? turn_on() : turn_off();
        if (!switched) return fail_with(switched.error());
        // Remembered only once the entry is in place: a failed turn-on has already returned and
        // leaves the marker as it was.
        if (chose && on) chose->remember();
        return status_or_error(show_window.get());
    }));
    return Answer::value(out);
}

Answer show_window_command(Invocation& call) {
    auto on = QV_TRY(call.arg<bool>("on"));
    auto show_window = call.states().get<ShowWindowAtLogin>();
    auto out = QV_TRY(offload::off_thread([=]() -> BridgeResult<nlohmann::ordered_json> {
        // With no marker state registered nothing is written, and the command still succeeds with
        // a status whose showWindow is false.
        if (show_window) {
            auto done = on ? write_marker(show_window->path) : remove_marker(show_window->path);
            if (!done) return quorvane_support::fail(BridgeError::invalid("login item", done.error()));
        }
        return status_or_error(show_window.get());
    }));
    return Answer::value(out);
}

Answer show_at_next_start_command(Invocation& call) {
    auto on = QV_TRY(call.arg<bool>("on"));
    // Unlike the optional lookups above, a missing state ends the command with an error here.
    auto marker = QV_TRY(call.state<ShowAtNextStart>("state"));
    if (auto done = show_at_next_start(*marker, on); !done)
        return BridgeError::invalid("login item", std::move(done).error());
    return nullptr;
}

}  // namespace

// Stops at the first registration that fails and returns its error, so the later commands are then
// not registered.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("login_item_status", status_command));
    QV_TRY_VOID(dispatcher.register_command("login_item_set", set_command));
    QV_TRY_VOID(dispatcher.register_command("login_item_show_window", show_window_command));
    QV_TRY_VOID(dispatcher.register_command("login_item_show_at_next_start", show_at_next_start_command));
    return {};
}

}  // namespace quorvane::login_item
