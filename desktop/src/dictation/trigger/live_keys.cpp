/*
 * Passes every grab, release and query straight to the platform's hot keys, keeping no list of its
 * own.
 */
#include "dictation/trigger/live_keys.hpp"

namespace quorvane::dictation::trigger {

quorvane_support::Result<void, std::string> LiveKeys::grab(const std::string& accelerator) {
    // The handler takes a copy of the callback, so a press reads nothing from this object.
    return platform_.register_hotkey(accelerator, [press = on_press_](shell::KeyEdge edge) {
        if (edge == shell::KeyEdge::Pressed && press) press();
    });
}

void LiveKeys::release(const std::string& accelerator) {
    platform_.unregister_hotkey(accelerator);
}

bool LiveKeys::held(const std::string& accelerator) {
    return platform_.hotkey_registered(accelerator);
}

}  // namespace quorvane::dictation::trigger
