// Launch at login: the three marker files in the data folder (presence is
// the value) and the decision whether a start keeps the main window hidden.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::login_item {

inline constexpr const char* kAtLogin = "--at-login";
inline constexpr const char* kShowAtNextStartFile = "show-at-next-start";
inline constexpr const char* kChoseStartAtLoginFile = "chose-start-at-login";
inline constexpr const char* kShowWindowAtLoginFile = "show-window-at-login";

// The shared states: each holds only the full path of its marker.
struct ShowAtNextStart {
    std::filesystem::path path;
};
struct ShowWindowAtLogin {
    std::filesystem::path path;
};
struct ChoseStartAtLogin {
    std::filesystem::path path;
    // Writes the marker; a failure is only logged ("login_item"/"choice_wasnt_kept").
    void remember() const;
};

// True (stay hidden) when an argument is exactly "--at-login", unless
// "show-at-next-start" exists (it is removed: it shows one start) or
// "show-window-at-login" exists. A marker that cannot be read is absent.
bool hidden_at_this_start(const std::filesystem::path& data_folder, std::span<const std::string> args);

// Writes the empty marker (0600, durably, replacing whatever stands at the
// path); fails with the I/O error's text.
quorvane_support::Result<void, std::string> write_marker(const std::filesystem::path& path);
// Removes a marker; a missing file is fine. Fails with the error's text.
quorvane_support::Result<void, std::string> remove_marker(const std::filesystem::path& path);
bool marker_exists(const std::filesystem::path& path);

// "login_item_show_at_next_start" {on}: on writes the marker (its failure is
// the error text), off removes it and ignores any failure.
quorvane_support::Result<void, std::string> show_at_next_start(const ShowAtNextStart& marker, bool on);

}  // namespace quorvane::login_item
