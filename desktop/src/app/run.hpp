// The application's run: everything that happens before the first window,
// then the event loop, which owns the process until it ends.
//
//   quorvane [--at-login] [--headless [--test-host]] [quorvane-alert://open/<id>]
//   quorvane --help | --version
//
// "--help" and "--version" print and end with status 0 before anything
// else (app/info_flags.hpp).
// "--headless" runs without a display on the recording platform;
// "--test-host" (headless only) serves the page and the commands on
// 127.0.0.1 and prints "QUORVANE_TEST_HOST <url>" on standard output as
// soon as it listens; commands sent then are answered once the set-up is
// done.
#pragma once

#include <memory>
#include <string>

#include "app_context/context.hpp"
#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::app {

// Opens the desktop platform on the display (it may take its own options
// out of argc/argv); fails when there is no display. The executable hands
// over the GTK backend's; nothing else here knows the toolkit.
using DesktopPlatform = quorvane_support::Result<std::unique_ptr<shell::Platform>, std::string> (*)(
    const app_context::AppContext& context, int* argc, char*** argv);

// Answers the exit status; a restart re-executes the program in place.
int run(int argc, char** argv, DesktopPlatform make_desktop_platform);

}  // namespace quorvane::app
