// Settings sync's bridge to the sync engine and the status it last
// announced. Empty until settings sync is built.
#pragma once

#include "app_context/stand_in_trail.hpp"
#include "settings_sync/settings_store.hpp"

namespace quorvane::dispatch {
class StateRegistry;
}

namespace quorvane::settings_sync {

struct SettingsBridge {
    // Forgets the bridge's state for a gone account and the store's sync
    // bookkeeping.
    void forget(SettingsStore& store) {
        app_context::stand_in_trail().note("settings_sync::SettingsBridge::forget");
        store.forget_sync_state();
    }
};
struct AnnouncedStatus {};

// Forgets the settings-sync state (through the bridge when there is one,
// else the store) without announcing a status.
void forget_sync_state_quietly(dispatch::StateRegistry& states);
// The same, then the resulting settings-sync status is announced; no status
// is announced until settings sync is built.
void forget_sync_state(dispatch::StateRegistry& states);

}  // namespace quorvane::settings_sync
