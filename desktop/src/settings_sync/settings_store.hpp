// Settings sync: the store of "synced-settings.json", its bridge to sync and
// the announced status. Empty until settings sync is built.
#pragma once

#include <filesystem>

namespace quorvane::settings_sync {

struct SettingsStore {
    std::filesystem::path data;
};
struct SettingsBridge {};
struct AnnouncedStatus {};

}  // namespace quorvane::settings_sync
