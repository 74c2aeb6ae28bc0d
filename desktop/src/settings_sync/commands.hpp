// The local settings commands, registered by the application's command
// table: "settings_open" hands the front end's own stored settings over,
// "settings_snapshot" reads the values (null until some window opened them),
// "settings_set" makes one change as a user write. Every answer, and the
// event "settings:changed" sent to every window when a value moved, is a
// SettingsSnapshotDto.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "dispatch/state_registry.hpp"
#include "quorvane_support/result.hpp"
#include "settings_sync/vocab.hpp"

namespace quorvane::settings_sync {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

// The settings-sync commands: the answers of the person and the status.
quorvane_support::Result<void, std::string> register_sync_commands(dispatch::Dispatcher& dispatcher);

// Hands a setting the person just changed on toward the account's register,
// then announces the status.
void write_through(dispatch::Services app, const SyncedSetting& setting);
// The same on the blocking pool, not waited for.
void start_write_through(dispatch::Services app, const SyncedSetting& setting);

}  // namespace quorvane::settings_sync
