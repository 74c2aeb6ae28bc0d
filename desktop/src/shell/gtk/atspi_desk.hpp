// The focused application on an X11 desktop with AT-SPI 2. The focused
// process is the `_NET_WM_PID` of the window holding the X input focus, its
// application the window's WM_CLASS and the accessible application's name.
// The focused element is looked up in that application's accessible tree
// (the one showing element whose state says FOCUSED). Text goes in through
// the editable-text interface; read-backs convert the interface's character
// offsets into UTF-16 units, the unit the delivery's caret test counts in.
//
// Accessibility is granted when the session's accessibility bus answers
// with `org.a11y.Status` IsEnabled true. Every call to another process waits
// at most half a second. The calls run on the caller's thread, one at a time
// under the desk's lock, over private connections of this desk: the
// toolkit's own accessibility bridge keeps its connection to itself, and no
// toolkit thread ever waits on another application.
#pragma once

#include <memory>

#include "shell/desk.hpp"

namespace quorvane::shell::gtk {

std::unique_ptr<Desk> make_atspi_desk();

}  // namespace quorvane::shell::gtk
