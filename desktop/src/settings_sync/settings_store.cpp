/*
 * Keeps setting values in a map in memory, with the mutex held for each read and write.
 */
#include "settings_sync/settings_store.hpp"

#include "app_context/stand_in_trail.hpp"

namespace quorvane::settings_sync {

// Returns a copy, so the result stays valid after the lock is released.
std::optional<std::string> SettingsStore::stored(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void SettingsStore::store(std::string_view key, std::string value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
}

// Leaves a note in the trail; values_ stays untouched.
void SettingsStore::forget_sync_state() { app_context::stand_in_trail().note("settings_sync::SettingsStore::forget_sync_state"); }

}  // namespace quorvane::settings_sync
