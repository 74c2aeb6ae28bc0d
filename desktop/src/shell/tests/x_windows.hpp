// The desktop program's windows on the virtual X server as the tests find
// them, the environment the program runs in there, and a screenshot of the
// whole screen. Included after every other header: Xlib's macros (None,
// Bool, Status) would clash with them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/tests/virtual_display.hpp"

#include <X11/Xlib.h>

namespace quorvane::testing {

// The mapped top-level window titled `title`, or 0.
inline Window viewable_window(Display* x, const std::string& title) {
    Window root = DefaultRootWindow(x), found = 0;
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(x, root, &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(x, children[i], &name) && name && title == name &&
            XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// A client message about `window`, sent to `to` as a window manager or a
// task bar sends it.
inline void send_client_message(Display* x, Window to, Window window, const char* type, long first, long second,
                                long mask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(x, to, False, mask, &event);
    XSync(x, False);
}

// The window manager's close button, as a client message to the window.
inline void ask_to_close(Display* x, Window window) {
    send_client_message(x, window, window, "WM_PROTOCOLS", static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False)),
                        CurrentTime, NoEventMask);
}

// The whole screen of `display` into `name` in the working folder.
inline void screenshot(const std::string& display, const std::string& name) {
    const std::filesystem::path shot = std::filesystem::current_path() / name;
    const pid_t import = spawn({"import", "-display", display, "-window", "root", shot.string()});
    if (import > 0) wait_for(import, std::chrono::seconds(15));
    if (std::filesystem::exists(shot)) std::printf("screenshot: %s\n", shot.c_str());
}

// `env -i` with the program's folders in `home`, the display and the bus.
inline std::vector<std::string> desktop_program_argv(const std::filesystem::path& home, const std::string& display,
                                                     const std::string& bus, const std::filesystem::path& program) {
    return {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(), "XDG_STATE_HOME=" + (home / "state").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_RUNTIME_DIR=" + home.string(), "DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus,
            // No GPU on the virtual server, no accessibility bus of its own.
            "WEBKIT_DISABLE_DMABUF_RENDERER=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1", "NO_AT_BRIDGE=1",
            "GTK_A11Y=none", "GSETTINGS_BACKEND=memory", program.string()};
}

}  // namespace quorvane::testing
