// System-wide keys on X11: our own connection to the display, with its own
// thread that owns it. Every Xlib call on that connection is made on that
// thread, so no other thread (GTK's included) ever shares it; requests from
// other threads wait for its answer. A key is grabbed on the root window
// once for each state of CapsLock and NumLock, so it fires whatever the
// locks say; a grab another client holds is seen as that grab's BadAccess
// ("taken"). Presses and releases are handed to `deliver`, which posts them
// to the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/platform.hpp"

namespace quorvane::shell::gtk {

class X11HotKeys {
public:
    using Deliver = std::function<void(std::function<void()>)>;

    // None when there is no X display.
    static std::unique_ptr<X11HotKeys> open(Deliver deliver);
    ~X11HotKeys();

    PlatformResult grab(const std::string& accelerator, HotKeyHandler handler);
    void ungrab_all();
    void ungrab(const std::string& accelerator);
    bool held(const std::string& accelerator);

    struct Impl;

private:
    explicit X11HotKeys(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::shell::gtk
