// Settings sync's bridge to the sync engine and the status it last
// announced. Empty until settings sync is built.
#pragma once

namespace quorvane::settings_sync {

struct SettingsBridge {};
struct AnnouncedStatus {};

}  // namespace quorvane::settings_sync
