// A headless desk for the tray and shortcut tests: the platform, the
// application handle, the shell's state and the trigger, the quick-capture
// window built, and every event a window received kept in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/quick_capture.hpp"
#include "shell/windows/shell_state.hpp"
#include "shortcuts/dictation_trigger.hpp"
#include "shortcuts/global_shortcuts.hpp"

namespace quorvane::shortcuts::testing {

struct Desk {
    Desk() {
        shell::reset_panel_flag_for_tests();
        (void)shell::create_quick_capture_window(platform);
        platform.listen(
            [this](const std::string& label, const std::string& event, const std::string& payload) {
                std::lock_guard lock(mutex);
                if (label == "quickcapture") events.push_back(event + " " + payload);
            });
    }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return events;
    }
    void forget_received() {
        std::lock_guard lock(mutex);
        events.clear();
    }

    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::NullEventSink sink;
    shell::AppHandle app{platform, states, sink, {}};
    shell::ShellState shell;
    DictationTrigger trigger;
    ShortcutsContext context{app, shell, trigger};
    std::mutex mutex;
    std::vector<std::string> events;
};

}  // namespace quorvane::shortcuts::testing
