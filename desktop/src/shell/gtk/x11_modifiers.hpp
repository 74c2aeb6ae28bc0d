// The single-key listener on X11: XInput 2 raw key and button events on a
// connection of the listener's own, read by its thread
// "dictation-single-key", turned into the modifier changes and probes of
// shell/key_listener.hpp.
#pragma once

#include "shell/key_listener.hpp"

namespace quorvane::shell::gtk {

// An X display answers and offers XInput 2.
bool x11_modifiers_allowed();

ListenResult listen_x11_modifiers(ListenKey key, ModifierSinks sinks);

}  // namespace quorvane::shell::gtk
