#include "shell/gtk/x11_modifiers.hpp"

namespace quorvane::shell::gtk {

bool x11_modifiers_allowed() { return false; }

ListenResult listen_x11_modifiers(ListenKey, ModifierSinks) {
    return quorvane_support::fail(ListenFailure{ListenFailure::Kind::Refused, "no listener on this desktop yet"});
}

}  // namespace quorvane::shell::gtk
