#include "app_context/stand_in_trail.hpp"
#include "dispatch/state_registry.hpp"
#include "settings_sync/bridge.hpp"

namespace quorvane::settings_sync {

void forget_sync_state_quietly(dispatch::StateRegistry& states) {
    auto store = states.get<SettingsStore>();
    if (auto bridge = states.get<SettingsBridge>(); bridge && store) {
        bridge->forget(*store);
    } else if (store) {
        store->forget_sync_state();
    }
}

void forget_sync_state(dispatch::StateRegistry& states) {
    forget_sync_state_quietly(states);
    app_context::stand_in_trail().note("settings_sync::announce_status");
}

}  // namespace quorvane::settings_sync
