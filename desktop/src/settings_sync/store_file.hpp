// The settings file's text: written with two-space indentation and no
// newline after the closing brace, the top-level members in a fixed order,
// "settings" and each record's members sorted by name. Read leniently: a
// damaged file gives the fresh state, a damaged record only its own
// setting without a record.
#pragma once

#include <string>
#include <string_view>

#include "settings_sync/store.hpp"

namespace quorvane::settings_sync::store_file {

std::string render(const SettingsStore::Inner& inner);
// The saved part of the state the text holds (records, revision and the
// flags); the fresh state when the text is not a readable settings file.
SettingsStore::Inner read(std::string_view text);

}  // namespace quorvane::settings_sync::store_file
