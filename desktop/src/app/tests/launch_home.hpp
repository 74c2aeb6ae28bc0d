// A launch's folders in a home of its own, for tests that run the whole
// set-up over a journal they wrote first.
#pragma once

#include <cstdlib>

#include "app/setup.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::app::launch_test {

struct LaunchHome {
    quorvane::testing::TempFolder home;
    SetupInputs inputs;

    LaunchHome() {
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        inputs.folders.data = home.path() / "data";
        inputs.folders.state = home.path() / "state";
        // The program's one log may be installed here: its folder outlives the test.
        static quorvane::testing::TempFolder logs;
        inputs.folders.logs = logs.path();
    }
};

// The main window the set-up expects to find.
inline bool open_main_window(shell::headless::HeadlessPlatform& platform) {
    shell::WindowSpec main;
    main.label = shell::kMain;
    return static_cast<bool>(platform.create_window(main));
}

}  // namespace quorvane::app::launch_test
