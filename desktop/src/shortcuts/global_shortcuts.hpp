// System-wide shortcuts: the page hands over the whole set of bindings;
// "quickCapture" toggles the quick-capture window, "startVoice" is
// push-to-talk into it, "dictate" chooses the dictation trigger. Every
// registration replaces all earlier ones.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/windows/app.hpp"
#include "shell/windows/shell_state.hpp"
#include "shortcuts/dictation_trigger.hpp"

namespace quorvane::shortcuts {

struct ShortcutBinding {
    std::string action;
    std::string accelerator;
};

struct ShortcutFailure {
    std::string action;
    std::string accelerator;
    std::string reason;  // "invalid", "taken" or "unsupported"
    friend bool operator==(const ShortcutFailure&, const ShortcutFailure&) = default;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Registered {
    Pairs pairs;
    std::vector<ShortcutFailure> failures;
};

// What the shortcuts act on; every member outlives the registrations.
struct ShortcutsContext {
    shell::AppHandle& app;
    shell::ShellState& shell;
    DictationTrigger& trigger;
};

// "invalid" when the service could not read the accelerator, else "taken".
const char* refusal_reason(std::string_view text);

Registered register_all(ShortcutsContext& context, const std::vector<ShortcutBinding>& bindings,
                        const WantedTrigger& wanted);
std::vector<ShortcutFailure> set_global_shortcuts(ShortcutsContext& context,
                                                  const std::vector<ShortcutBinding>& bindings);
void global_shortcuts_watchdog(ShortcutsContext& context);

void on_quick_capture(shell::AppHandle& app, shell::KeyEdge edge);
void on_start_voice(shell::AppHandle& app, shell::ShellState& shell, shell::KeyEdge edge);

}  // namespace quorvane::shortcuts
