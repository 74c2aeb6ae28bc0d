// The clipboard on X11: the CLIPBOARD selection, through a connection and a
// hidden window of our own on a thread that owns both. Every Xlib call on
// that connection is made on that thread; the board's calls from other
// threads are handed to it and wait for its answer. While it waits for
// another owner's answer it goes on serving requests for what we own, so a
// read of our own contents cannot deadlock.
//
// The change count counts the owner changes XFixes reports, ours included;
// a call that reads it first takes in every event the server has sent.
// What we own is served as the given (type, bytes) pairs, large ones in
// INCR steps; dictated text and a copied recovery code carry the concealed
// marker, so no clipboard tool keeps them, and at exit nothing concealed is
// handed to a clipboard manager.
#pragma once

#include <memory>

#include "shell/board.hpp"

namespace quorvane::shell::gtk {

// Without an X display (or its XFixes) every call fails.
std::unique_ptr<Board> make_x11_board();

}  // namespace quorvane::shell::gtk
