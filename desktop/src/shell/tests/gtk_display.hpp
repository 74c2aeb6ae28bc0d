// Opening the desktop backend on a virtual X server, for the GTK tests.
// GTK and the web context are set up once per process: a test that needs
// a display of its own runs in a child process.
#pragma once

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "app_context/security_policy.hpp"
#include "shell/gtk/gtk_platform.hpp"
#include "shell/tests/virtual_display.hpp"

namespace quorvane::shell {

// Points GTK at `display` and opens the desktop backend there; null, with
// the reason, when it cannot.
inline std::unique_ptr<Platform> open_platform(quorvane::testing::VirtualDisplay& display,
                                               std::string& why) {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The virtual server has no GPU: the web view paints in software.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // No session bus or accessibility bus of its own: those would be
    // autolaunched onto the virtual display and keep it alive after the test.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    app_context::AppContext context;
    context.content_security_policy = app_context::content_security_policy();
    int argc = 1;
    char name[] = "quorvane";
    char* args[] = {name, nullptr};
    char** argv = args;
    auto made = gtk::make_platform(context, &argc, &argv);
    if (!made) {
        why = made.error();
        return nullptr;
    }
    display.hand_over();
    return std::move(made).value();
}

// Runs `work` on the platform's loop from another thread and answers its
// result; a default value when the loop does not answer within 5 s.
template <class F>
auto on_loop_of(Platform& platform, F work) {
    auto done = std::make_shared<std::promise<decltype(work())>>();
    auto result = done->get_future();
    platform.post([done, work] { done->set_value(work()); });
    return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? result.get() : decltype(work()){};
}

}  // namespace quorvane::shell
