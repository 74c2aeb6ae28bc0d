// The application's run: everything that happens before the first window,
// then the event loop, which owns the process until it ends.
//
//   quorvane [--at-login] [--headless [--test-host]] [quorvane-alert://open/<id>]
//
// "--headless" runs without a display on the recording platform;
// "--test-host" (headless only) serves the page and the commands on
// 127.0.0.1 and prints "QUORVANE_TEST_HOST <url>" on standard output.
#pragma once

namespace quorvane::app {

// Answers the exit status; a restart re-executes the program in place.
int run(int argc, char** argv);

}  // namespace quorvane::app
