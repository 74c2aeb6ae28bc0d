/*
 * Clears the settings-sync state, with or without announcing the new status.
 */
#include "dispatch/state_registry.hpp"
#include "settings_sync/bridge.hpp"
#include "settings_sync/status.hpp"

namespace quorvane::settings_sync {

void forget_sync_state_quietly(dispatch::StateRegistry& states) {
    auto store = states.get<SettingsStore>();
    // The bridge is preferred because it also drops its own shown state and catch-up note.
    if (auto bridge = states.get<SettingsBridge>(); bridge && store) {
        bridge->forget(*store);
    } else if (store) {
        store->forget_sync_state();
    }
}

void forget_sync_state(dispatch::Services app) {
    forget_sync_state_quietly(app.states);
    announce_status(app);
}

}  // namespace quorvane::settings_sync
