/*
 * Picks a settings program from a fixed table and launches it. The choice takes the desktop names
 * and the search path as arguments and reads no environment itself; `open_notification_settings`
 * supplies both. A row counts only if its program is found on the path, and a row for the running
 * desktop beats an earlier one for another desktop.
 */
#include "notifications/settings_opener.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include "shell/uri_launcher.hpp"

namespace quorvane::notifications {

namespace {

// Both lists only refer to their elements, which live as long as the static table does. `argv`
// must not be empty, since its first element is the program looked up.
struct SettingsProgram {
    std::initializer_list<std::string_view> desktops;  // as XDG_CURRENT_DESKTOP names them
    std::initializer_list<std::string_view> argv;
};

// In order of preference when the running desktop names none of them.
const SettingsProgram kPrograms[] = {
    {{"GNOME", "Unity", "Budgie", "Pantheon"}, {"gnome-control-center", "notifications"}},
    {{"KDE"}, {"systemsettings", "kcm_notifications"}},
    {{"KDE"}, {"systemsettings5", "kcm_notifications"}},
    {{"XFCE"}, {"xfce4-notifyd-config"}},
    {{"X-Cinnamon", "Cinnamon"}, {"cinnamon-settings", "notifications"}},
    {{"MATE"}, {"mate-notification-properties"}},
    {{"LXQt"}, {"lxqt-config-notificationd"}},
};

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // `tolower` is undefined for negative values, which a plain `char` above 127 can have,
        // hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool names(std::string_view desktops, std::string_view desktop) {
    while (!desktops.empty()) {
        const auto colon = desktops.find(':');
        // Whole names are compared, not parts. With "ubuntu:GNOME" the first round tests "ubuntu",
        // the prefix of 7 characters is removed, and the second round tests "GNOME"; with no colon
        // left, `substr` takes all that remains.
        if (same_name(desktops.substr(0, colon), desktop)) return true;
        if (colon == std::string_view::npos) break;
        desktops.remove_prefix(colon + 1);
    }
    return false;
}

bool on_path(std::string_view program, std::string_view search_path) {
    while (true) {
        const auto colon = search_path.find(':');
        const std::string_view folder = search_path.substr(0, colon);
        // An empty element would mean the working folder: never searched.
        if (!folder.empty() && folder.front() == '/') {
            const auto path = std::filesystem::path(folder) / program;
            std::error_code ec;
            // Folders usually carry the execute bit too, so `access` alone would accept a folder
            // of that name.
            if (std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos) return false;
        search_path.remove_prefix(colon + 1);
    }
}

std::vector<std::string> command_of(const SettingsProgram& program) {
    return {program.argv.begin(), program.argv.end()};
}

}  // namespace

std::optional<std::vector<std::string>> notification_settings_command(
    std::string_view desktops, std::string_view search_path) {
    const SettingsProgram* fallback = nullptr;
    for (const auto& program : kPrograms) {
        if (!on_path(*program.argv.begin(), search_path)) continue;
        // On KDE with only `systemsettings5` installed, the first KDE row was already skipped as
        // not on the path and the second one matches here.
        if (std::ranges::any_of(program.desktops, [&](auto name) { return names(desktops, name); }))
            return command_of(program);
        // Only the first installed program is remembered, so table order decides when no row fits
        // the desktop.
        if (!fallback) fallback = &program;
    }
    if (fallback) return command_of(*fallback);
    return std::nullopt;
}

quorvane_support::Result<void, std::string> open_notification_settings() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    const char* search_path = std::getenv("PATH");
    // An unset variable gives a null pointer, from which no `string_view` may be built, so it is
    // passed on as empty text.
    auto command =
        notification_settings_command(desktops ? desktops : "", search_path ? search_path : "");
    if (!command) return quorvane_support::fail(std::string(kNoSettingsProgram));
    return shell::launch_program(std::move(*command));
}

}  // namespace quorvane::notifications
