// The desktop platform on GTK 3 and WebKitGTK 4.1. Pages come from the
// "quorvane" URI scheme out of the embedded asset table, HTML with the
// content security policy as a response header; the page calls the native
// side through the "quorvane" script message handler and gets its answer as
// the reply; events are delivered by evaluating
// `window.__quorvaneEvent(NAME, PAYLOAD)` in each target web view.
//
// GTK runs on the thread that calls `make_platform` and `run`; every window
// request from another thread is posted there.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_context/context.hpp"
#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell::gtk {

inline constexpr const char* kScheme = "quorvane";

// Opens the display; fails when there is none.
quorvane_support::Result<std::unique_ptr<Platform>, std::string> make_platform(
    const app_context::AppContext& context, int* argc, char*** argv);

// What the scheme served, for tests.
struct Served {
    std::string path;
    int status = 0;
    std::string content_security_policy;  // the header, empty when absent
};
std::vector<Served> served(Platform& platform);

// Runs `script` in the web view of `label`, and reads its page title (loop
// thread only).
void evaluate(Platform& platform, const std::string& label, const std::string& script);
std::string title(Platform& platform, const std::string& label);
// Whether the window of `label` has its web view yet: a hidden window made
// while the main window's first page loads gets it later.
bool has_view(Platform& platform, const std::string& label);

// How long a request made off the loop thread waits for the loop's answer
// before it reports the loop as unanswering (five seconds unless set; set it
// before `run`, for tests).
void set_loop_answer_limit(Platform& platform, std::chrono::milliseconds limit);

}  // namespace quorvane::shell::gtk
