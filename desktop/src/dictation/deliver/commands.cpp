/*
 * Registers three dispatcher commands, each of which fetches the shared handle named "app" and
 * calls the platform's desk. The status and the request both end in `status_answer`, which logs
 * the state and returns it as a fixed word; opening the settings answers without data, or with an
 * invalid-argument error carrying the desk's message.
 */
#include "dictation/deliver/commands.hpp"

#include "diag/log.hpp"
#include "error/bridge_error.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::dictation::deliver {

// The switch has no default, so compilers that warn about unhandled enumerators can point at a new
// one; the last return covers values outside the enumerators.
const char* word(shell::AccessStatus status) {
    switch (status) {
        case shell::AccessStatus::Granted: return "granted";
        case shell::AccessStatus::NotGranted: return "not_granted";
        case shell::AccessStatus::Unsupported: return "unsupported";
    }
    return "unsupported";
}

namespace {

using dispatch::Answer;
using dispatch::Invocation;

// The log gains a line only when the answer changes.
Answer status_answer(shell::AccessStatus status) {
    // Unsupported is logged as "not_granted" too; only the returned word keeps the two apart.
    if (status == shell::AccessStatus::Granted)
        diag::changed("permission", "accessibility", "granted");
    else
        diag::changed("permission", "accessibility", "not_granted");
    return Answer::value(nlohmann::json(word(status)));
}

Answer status_command(Invocation& call) {
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    return status_answer(app->platform().desk().access_status());
}

Answer request_command(Invocation& call) {
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    return status_answer(app->platform().desk().request_access());
}

Answer open_settings_command(Invocation& call) {
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    if (auto opened = app->platform().desk().open_accessibility_settings(); !opened)
        return error::BridgeError::invalid_argument("accessibility",
                                                    "could not open settings: " + std::move(opened).error());
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // A failed registration ends the function with its error, and names registered before it are
    // not taken back here.
    QV_TRY_VOID(dispatcher.register_command("dictation_accessibility_status", status_command));
    QV_TRY_VOID(dispatcher.register_command("dictation_accessibility_request", request_command));
    return dispatcher.register_command("dictation_open_accessibility_settings", open_settings_command);
}

}  // namespace quorvane::dictation::deliver
