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

// Hands a changed setting on toward the account's register; nothing is
// handed on until settings sync is wired into the sync cycle.
void write_through(dispatch::StateRegistry& states, const SyncedSetting& setting);

}  // namespace quorvane::settings_sync
