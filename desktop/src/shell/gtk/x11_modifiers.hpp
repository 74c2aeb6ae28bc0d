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

// The two above as a source of listeners.
class X11Modifiers final : public ModifierSource {
public:
    bool key_listening_allowed() override { return x11_modifiers_allowed(); }
    ListenResult listen_modifiers(ListenKey key, ModifierSinks sinks) override {
        return listen_x11_modifiers(key, std::move(sinks));
    }
};

}  // namespace quorvane::shell::gtk
