// SettingsSnapshotDto: the settings values as the front end receives them,
// in every answer of the settings commands and in "settings:changed":
// {"revision": N, "values": {storage key: value, all seven, keys in byte order}}.
#pragma once

#include <nlohmann/json.hpp>

#include "settings_sync/store.hpp"

namespace quorvane::settings_sync {

inline constexpr const char* kSettingsChanged = "settings:changed";

nlohmann::json snapshot_dto(const Snapshot& snapshot);

}  // namespace quorvane::settings_sync
