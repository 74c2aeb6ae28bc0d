/*
 * Adapts the dispatcher's calls to the shell's window functions. Each handler reads its argument,
 * if it takes one, fetches the shared AppHandle and calls one function; success answers with no
 * value. register_commands ties the handlers to the names callers send.
 */
#include "shell/windows/commands.hpp"

#include "error/bridge_error.hpp"
#include "error/debug_text.hpp"
#include "shell/windows/app.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/open_external.hpp"
#include "shell/windows/quick_capture.hpp"
#include "shell/windows/quit.hpp"

namespace quorvane::shell {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

namespace {

// Compared with size(), so counted in bytes and inclusive: 200 pass, 201 are refused. UTF-8 text
// outside ASCII reaches the limit in fewer characters.
constexpr std::size_t kLongestPageId = 200;

Answer open_external_command(Invocation& call) {
    auto url = QV_TRY(call.arg<std::string>("url"));
    auto app = QV_TRY(call.state<AppHandle>("app"));
    if (auto opened = open_external(app->platform(), url); !opened)
        return BridgeError::invalid("url", std::move(opened).error());
    return nullptr;
}

Answer show_main_settings_command(Invocation& call) {
    auto page = QV_TRY(call.arg<std::string>("page"));
    // The page id travels on in an event: no id is this long, and no event
    // carries a caller's text of more than 200 characters.
    if (page.size() > kLongestPageId)
        return BridgeError::invalid("page", error::debug_quoted(page) + " is not a settings page");
    // From here on the main window is brought up and the event sent, so the length check has to
    // come first: a refused page leaves the desktop untouched.
    auto app = QV_TRY(call.state<AppHandle>("app"));
    show_main_settings(app->platform(), page);
    return nullptr;
}

Answer app_flush_done_command(Invocation& call) {
    auto app = QV_TRY(call.state<AppHandle>("app"));
    app_flush_done(*app);
    return nullptr;
}

Answer quick_capture_fit_command(Invocation& call) {
    auto height = QV_TRY(call.arg<double>("height"));
    auto app = QV_TRY(call.state<AppHandle>("app"));
    // A failure here is reported against "window", not against the "height" argument.
    if (auto fitted = quick_capture_fit(app->platform(), height); !fitted)
        return BridgeError::invalid("window", std::move(fitted).error());
    return nullptr;
}

Answer quick_capture_hide_command(Invocation& call) {
    auto app = QV_TRY(call.state<AppHandle>("app"));
    // No result is looked at: the caller gets success once the handle is found.
    hide_qc(app->platform());
    return nullptr;
}

}  // namespace

// A failed registration ends the call with its error; names registered before it are not taken
// back.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("open_external", open_external_command));
    QV_TRY_VOID(dispatcher.register_command("show_main_settings", show_main_settings_command));
    QV_TRY_VOID(dispatcher.register_command("app_flush_done", app_flush_done_command));
    QV_TRY_VOID(dispatcher.register_command("quick_capture_fit", quick_capture_fit_command));
    QV_TRY_VOID(dispatcher.register_command("quick_capture_hide", quick_capture_hide_command));
    return {};
}

}  // namespace quorvane::shell
