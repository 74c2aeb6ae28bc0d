/*
 * Answers three named commands through the dispatcher: one replaces the set of global shortcuts,
 * one re-checks them and one reports whether assistive technology is running. The two shortcut
 * commands look up the shared application handle, shell state and dictation trigger, borrow them
 * as a ShortcutsContext and call into the global shortcut functions. Bindings are parsed before
 * any shared state is looked up, so a malformed list changes no shortcut.
 */
#include "shortcuts/commands.hpp"

#include <nlohmann/json.hpp>

#include "shell/windows/app.hpp"
#include "shell/services/assistive_tech.hpp"
#include "shell/windows/shell_state.hpp"
#include "shortcuts/global_shortcuts.hpp"

namespace quorvane::shortcuts {

using dispatch::Answer;
using dispatch::Invocation;
using quorvane_support::fail;

namespace {

// One bad entry rejects the whole list, so a half-read set never reaches registration. For
// example, [{"action":"dictate"}] fails with missing field `accelerator`. Extra fields are
// ignored, an empty array gives an empty list, and the accelerator's text is not checked here.
quorvane_support::Result<std::vector<ShortcutBinding>, std::string> read_bindings(
    const nlohmann::json& value) {
    if (!value.is_array()) return fail(std::string("expected a list of bindings"));
    std::vector<ShortcutBinding> bindings;
    for (const nlohmann::json& item : value) {
        if (!item.is_object()) return fail(std::string("expected a binding object"));
        const auto action = item.find("action");
        const auto accelerator = item.find("accelerator");
        if (action == item.end() || !action->is_string())
            return fail(std::string("missing field `action`"));
        if (accelerator == item.end() || !accelerator->is_string())
            return fail(std::string("missing field `accelerator`"));
        bindings.push_back({action->get<std::string>(), accelerator->get<std::string>()});
    }
    return bindings;
}

struct Context {
    std::shared_ptr<shell::AppHandle> app;
    std::shared_ptr<shell::ShellState> shell;
    std::shared_ptr<DictationTrigger> trigger;
    // The view holds plain references to what the shared pointers own, so this Context has to stay
    // alive while the view is in use.
    ShortcutsContext view() { return {*app, *shell, *trigger}; }
};

quorvane_support::Result<Context, dispatch::ArgError> context_of(Invocation& call) {
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    auto shell = QV_TRY(call.state<shell::ShellState>("shell"));
    auto trigger = QV_TRY(call.state<DictationTrigger>("dictation trigger"));
    return Context{std::move(app), std::move(shell), std::move(trigger)};
}

Answer set_global_shortcuts_command(Invocation& call) {
    auto bindings = QV_TRY(call.arg_with<std::vector<ShortcutBinding>>("bindings", read_bindings));
    auto context = QV_TRY(context_of(call));
    // A named variable is needed because the callee takes a non-const reference, which a temporary
    // cannot bind to.
    auto view = context.view();
    // Started as an array so that a run without failures answers [] instead of null.
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (const ShortcutFailure& f : set_global_shortcuts(view, bindings)) {
        nlohmann::ordered_json one;
        one["action"] = f.action;
        one["accelerator"] = f.accelerator;
        one["reason"] = f.reason;
        failures.push_back(std::move(one));
    }
    return Answer::value(failures);
}

Answer global_shortcuts_watchdog_command(Invocation& call) {
    auto context = QV_TRY(context_of(call));
    auto view = context.view();
    global_shortcuts_watchdog(view);
    return nullptr;
}

Answer assistive_tech_running_command(Invocation&) {
    return Answer::value(shell::assistive_tech::assistive_tech_running());
}

}  // namespace

// Stops at the first name that cannot be registered and returns that error.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("set_global_shortcuts", set_global_shortcuts_command));
    QV_TRY_VOID(dispatcher.register_command("global_shortcuts_watchdog",
                                            global_shortcuts_watchdog_command));
    QV_TRY_VOID(
        dispatcher.register_command("assistive_tech_running", assistive_tech_running_command));
    return {};
}

}  // namespace quorvane::shortcuts
