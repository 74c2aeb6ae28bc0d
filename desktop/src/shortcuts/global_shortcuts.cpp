/*
 * Turns a list of bindings into system-wide hot keys and handles their presses.
 * set_global_shortcuts splits off the "dictate" bindings, lets register_all claim the rest and
 * saves the pairs that succeeded in the shell state. The watchdog compares that saved list with
 * the platform and, if a key was dropped, runs register_all again without changing the saved list
 * or the chosen trigger. The registered handlers lead to on_quick_capture and on_start_voice,
 * which show, hide and signal the quick-capture window.
 */
#include "shortcuts/global_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "diag/log.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/quick_capture.hpp"

namespace quorvane::shortcuts {

namespace {

// Bytes go through unsigned char because tolower is undefined for negative char values other than
// EOF.
bool contains_ignoring_case(std::string_view text, std::string_view phrase) {
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), phrase.begin(), phrase.end(), same) != text.end();
}

// Matching is exact and case-sensitive. Text other than the two key names, even an empty string,
// becomes a Combination without being checked.
WantedTrigger wanted_for(const std::string& accelerator) {
    if (accelerator == "Fn") return {WantedTrigger::Kind::Fn, {}};
    if (accelerator == "RightOption") return {WantedTrigger::Kind::RightOption, {}};
    return {WantedTrigger::Kind::Combination, accelerator};
}

}  // namespace

const char* refusal_reason(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kUnreadable{"HotKey Code", "hotkey string",
                                                                 "empty token", "parse"};
    for (std::string_view phrase : kUnreadable)
        if (contains_ignoring_case(text, phrase)) return "invalid";
    return "taken";
}

Registered register_all(ShortcutsContext& context, const std::vector<ShortcutBinding>& bindings,
                        const WantedTrigger& wanted) {
    shell::Platform& platform = context.app.platform();
    // Old keys go first, so an accelerator that moves from one action to another does not meet its
    // own earlier registration.
    platform.hot_keys().unregister_all();
    const bool supported = platform.hot_keys().supported();
    Registered out;
    // Handlers run after this call has returned, so they copy these pointers instead of capturing
    // the context, which may be a caller's local.
    shell::AppHandle* app = &context.app;
    shell::ShellState* state = &context.shell;
    for (const ShortcutBinding& binding : bindings) {
        shell::HotKeyHandler handler;
        diag::Word action = "quickCapture";
        if (binding.action == "quickCapture") {
            handler = [app](shell::KeyEdge edge) { on_quick_capture(*app, edge); };
        } else if (binding.action == "startVoice") {
            action = "startVoice";
            handler = [app, state](shell::KeyEdge edge) { on_start_voice(*app, *state, edge); };
        } else {
            // An unknown action is passed over and appears in neither the pairs nor the failures.
            continue;
        }
        // Without system-wide keys no other client is to blame.
        auto registered =
            supported ? platform.hot_keys().register_key(binding.accelerator, std::move(handler))
                      : shell::PlatformResult(quorvane_support::fail(std::string("unsupported")));
        if (registered) {
            out.pairs.emplace_back(binding.action, binding.accelerator);
            continue;
        }
        diag::warn("shell", "global_shortcut_not_registered",
                   {{"action", diag::Value::word(action)}});
        out.failures.push_back({binding.action, binding.accelerator,
                                supported ? refusal_reason(registered.error()) : "unsupported"});
    }
    // This desktop never asks leave to listen for the dictation key.
    context.trigger.apply_trigger(wanted, false);
    return out;
}

std::vector<ShortcutFailure> set_global_shortcuts(ShortcutsContext& context,
                                                  const std::vector<ShortcutBinding>& bindings) {
    WantedTrigger wanted;
    std::vector<ShortcutBinding> kept;
    for (const ShortcutBinding& binding : bindings) {
        // If "dictate" occurs more than once, the last one wins. If it is absent, wanted keeps its
        // default of None, which replaces the earlier choice.
        if (binding.action == "dictate")
            wanted = wanted_for(binding.accelerator);
        else
            kept.push_back(binding);
    }
    Registered registered = register_all(context, kept, wanted);
    // Refused bindings are not saved, so the watchdog does not retry them.
    context.shell.set_shortcuts(std::move(registered.pairs));
    // A member of a local object is not moved implicitly on return, hence the explicit std::move.
    return std::move(registered.failures);
}

void global_shortcuts_watchdog(ShortcutsContext& context) {
    const Pairs saved = context.shell.shortcuts();
    shell::Platform& platform = context.app.platform();
    // all_of is true for an empty list, so with nothing saved the trigger's combination alone
    // decides.
    bool all_held = std::all_of(saved.begin(), saved.end(), [&](const auto& pair) {
        return platform.hot_keys().registered(pair.second);
    });
    if (all_held)
        if (auto combination = context.trigger.held_combination())
            all_held = platform.hot_keys().registered(*combination);
    if (all_held) {
        context.trigger.refresh_trigger();
        return;
    }
    // Keys that fail here stay in the saved list, so the next watchdog run finds them missing and
    // tries again.
    std::vector<ShortcutBinding> bindings;
    for (const auto& [action, accelerator] : saved) bindings.push_back({action, accelerator});
    (void)register_all(context, bindings, {WantedTrigger::Kind::Keep, {}});
}

void on_quick_capture(shell::AppHandle& app, shell::KeyEdge edge) {
    if (edge != shell::KeyEdge::Pressed) return;
    shell::Platform& platform = app.platform();
    if (!shell::qc_visible(platform)) {
        (void)shell::present(platform, false);
        return;
    }
    if (platform.has_window(shell::kQuickCapture))
        (void)platform.emit("quickcapture:dismiss", shell::Target::all(), "null");
    shell::hide_qc(platform);
}

void on_start_voice(shell::AppHandle& app, shell::ShellState& state, shell::KeyEdge edge) {
    shell::Platform& platform = app.platform();
    if (edge == shell::KeyEdge::Released) {
        // The flag's previous value tells a real release from a stray one, which sends nothing.
        if (state.exchange_voice_key_down(false) && platform.has_window(shell::kQuickCapture))
            (void)platform.emit("quickcapture:voice-release", shell::Target::all(), "null");
        return;
    }
    if (state.exchange_voice_key_down(true)) return;  // a repeat of the held key
    // Must be read before present shows the window, or the event could not tell a fresh summon
    // from a window already up.
    const bool was_visible = shell::qc_visible(platform);
    // If present fails, the flag stays set, so repeats of the held key do not try again until a
    // release clears it.
    if (!was_visible && !shell::present(platform, true)) return;
    if (platform.has_window(shell::kQuickCapture))
        (void)platform.emit("quickcapture:voice-press", shell::Target::all(),
                            was_visible ? R"({"summoned":false})" : R"({"summoned":true})");
}

}  // namespace quorvane::shortcuts
