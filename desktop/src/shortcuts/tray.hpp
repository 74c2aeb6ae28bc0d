// The tray and the application menu. The tray's menu opens quick capture
// (compose or recording), the main window, a waiting update's restart and
// the quit flow with cause "tray"; the application menu's Quit item (and
// its Ctrl+Q) goes through the quit flow with cause "menu".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::shortcuts {

inline constexpr const char* kTrayId = "quorvane-tray";

// The tray's menu, with "Restart to Update (<version>)" and a separator
// first while an update is ready.
std::vector<shell::MenuItem> tray_menu(std::optional<std::string> version);

// Set-up step: builds the tray with its menu and handler and hands its
// release to the first work at exit. A menu or icon that cannot be built is
// InvalidArgument "tray" with the shell's text.
quorvane_support::Result<void, error::BridgeError> create_tray(shell::AppHandle& app);

// Replaces the tray's menu for an update that is ready (or no longer);
// nothing happens without a tray.
void show_update_in_tray(shell::AppHandle& app, std::optional<std::string> version);

// The tray's menu handler; an unknown id does nothing.
void on_tray_item(shell::AppHandle& app, const std::string& id);

// The application menu: "app_quit", "Quit " + the product's name, Ctrl+Q.
std::vector<shell::MenuItem> app_menu();
void on_app_menu_event(shell::AppHandle& app, const std::string& id);
// Set-up step: hands the application menu to the shell.
quorvane_support::Result<void, error::BridgeError> install_app_menu(shell::AppHandle& app);

}  // namespace quorvane::shortcuts
