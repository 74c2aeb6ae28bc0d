// login_item/: starting at login and the markers of how this start began.
// Start at login on a freedesktop session: an autostart entry
// ("$XDG_CONFIG_HOME/autostart/quorvane.desktop") that runs this program's
// canonical path with the single argument "--at-login". Start-at-login is on
// exactly when the entry exists; the entry always points at the copy of the
// program that last turned it on or settled it at launch.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "login_item/markers.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::login_item {

inline constexpr const char* kEntryName = "quorvane.desktop";

// The autostart folder, or none when neither XDG_CONFIG_HOME nor HOME is set.
std::optional<std::filesystem::path> autostart_folder();

// The Exec value for `program`: the path double-quoted with `"`, `` ` ``,
// `$` and `\` escaped, "%" doubled, then " --at-login"; written into the file
// with the entry format's own backslash escape applied on top.
std::string exec_line(std::string_view program);
std::string entry_text(std::string_view program);

// Writes the entry unless it already reads back as `text` (then nothing is
// written); through a ".tmp" sibling and a rename.
quorvane_support::Result<void, std::string> write_entry(const std::filesystem::path& folder,
                                                       const std::string& text);

// The running program's canonical path (lossy UTF-8).
std::optional<std::string> running_program();

quorvane_support::Result<bool, std::string> enabled();
quorvane_support::Result<void, std::string> turn_on();
quorvane_support::Result<void, std::string> turn_off();

// The launch settlement, on an unnamed thread of its own: with the user's
// recorded choice `chose` (none when not registered) and the entry's
// presence, keeps them in step and re-points the entry at this program.
void keep_pointing_here(std::shared_ptr<const ChoseStartAtLogin> chose);

// The settlement itself, for tests.
void settle(const ChoseStartAtLogin* chose);

}  // namespace quorvane::login_item
