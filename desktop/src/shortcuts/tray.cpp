/*
 * Builds the tray and application menus, and turns the item ids the shell reports back into
 * actions. tray_menu makes the item list both for the first build in create_tray and for each
 * later replacement by show_update_in_tray. The ids are the link between the two halves: an id
 * written in tray_menu or app_menu takes effect only if on_tray_item or on_app_menu_event compares
 * against the same string. Both quit items note their cause before asking the app to exit.
 */
#include "shortcuts/tray.hpp"

#include "app_context/context.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/quick_capture.hpp"
#include "shell/windows/quit.hpp"
#include "shortcuts/tray_icon.hpp"

namespace quorvane::shortcuts {

using error::BridgeError;
using quorvane_support::fail;
using shell::MenuItem;

// Without a version the list has six entries, four commands and two separators; with one, the
// restart item and its separator go in front, making eight.
std::vector<MenuItem> tray_menu(std::optional<std::string> version) {
    std::vector<MenuItem> items;
    if (version) {
        items.push_back({"update_restart", "Restart to Update (" + *version + ")", {}});
        items.push_back(MenuItem::separator());
    }
    items.push_back({"qc_new_note", "New note", {}});
    items.push_back({"qc_start_voice", "Start voice capture", {}});
    items.push_back(MenuItem::separator());
    items.push_back({"qc_open_main", "Open Quorvane", {}});
    items.push_back(MenuItem::separator());
    items.push_back({"qc_quit", "Quit Quorvane", {}});
    return items;
}

quorvane_support::Result<void, BridgeError> create_tray(shell::AppHandle& app) {
    shell::TraySpec spec;
    spec.id = kTrayId;
    spec.tooltip = std::string(app_context::Identity{}.product_name);
    // The span views a compile-time array of 44 * 44 * 4 = 7744 bytes, which lives as long as the
    // program.
    spec.icon_rgba = tray_icon_rgba();
    spec.icon_size = kTrayIconSize;
    spec.items = tray_menu(std::nullopt);
    // The tray host opens the menu on a click of its own; the second
    // activation it offers stands for the left click, a new note.
    spec.activate_item = "qc_new_note";
    // The handler keeps a bare pointer, so the AppHandle must stay in place for as long as the
    // tray can report a click.
    shell::AppHandle* handle = &app;
    if (auto built = app.platform().menus().create_tray(
            spec, [handle](const std::string& id) { on_tray_item(*handle, id); });
        !built)
        return fail(BridgeError::invalid("tray", std::move(built).error()));
    // Taken only after the tray was built, so a failed build registers no release.
    shell::Platform* platform = &app.platform();
    app.at_exit_first([platform] { platform->menus().release_tray(); });
    return {};
}

void show_update_in_tray(shell::AppHandle& app, std::optional<std::string> version) {
    (void)app.platform().menus().set_tray_items(kTrayId, tray_menu(std::move(version)));
}

void on_tray_item(shell::AppHandle& app, const std::string& id) {
    if (id == "qc_quit") {
        // The cause goes first, so it is already recorded when the exit request is handled.
        shell::note_quit_cause("tray");
        app.request_exit(0);
    } else if (id == "qc_new_note") {
        (void)shell::present(app.platform(), false);
    } else if (id == "qc_start_voice") {
        (void)shell::present(app.platform(), true);
    } else if (id == "qc_open_main") {
        shell::show_main(app.platform());
    } else if (id == "update_restart") {
        // Only asks for the quit: the update is installed on the quit flow's
        // own thread, so the event loop never waits for it.
        shell::quit_to_update(app);
    }
}

std::vector<MenuItem> app_menu() {
    return {
        {"app_quit", "Quit " + std::string(app_context::Identity{}.product_name), "CmdOrCtrl+Q"}};
}

void on_app_menu_event(shell::AppHandle& app, const std::string& id) {
    // Any other id is ignored before a quit cause is noted.
    if (id != "app_quit") return;
    shell::note_quit_cause("menu");
    app.request_exit(0);
}

quorvane_support::Result<void, BridgeError> install_app_menu(shell::AppHandle& app) {
    shell::AppHandle* handle = &app;
    if (auto set = app.platform().menus().set_app_menu(
            app_menu(), [handle](const std::string& id) { on_app_menu_event(*handle, id); });
        !set)
        return fail(BridgeError::invalid("menu", std::move(set).error()));
    return {};
}

}  // namespace quorvane::shortcuts
