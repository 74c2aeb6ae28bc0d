// Xlib has one error handler per process, and its default ends the process.
// Our own display connections (the clipboard's, the focus reader's) meet
// errors that are no fault of ours, such as a window that closed while we
// read it; errors on them are ignored here, and errors on any other display
// (GTK's) go on to the handler that was there before.
#pragma once

#include <X11/Xlib.h>

namespace quorvane::shell::gtk {

void quiet_errors_on(Display* display);
void loud_errors_on(Display* display);

// A lost server ends the process on any call over its connection, by
// default. On this display it does not: calls over the dead connection
// return with nothing done, so a thread that meets the loss before the
// owner has seen it survives it. Other displays keep the handler that was
// there before. The display must not be closed while others may use it.
void survive_loss_on(Display* display);
// Before a display of ours is closed: its address may come back for another.
void forget_display(Display* display);

}  // namespace quorvane::shell::gtk
