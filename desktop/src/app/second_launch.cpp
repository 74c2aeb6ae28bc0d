/*
 * Sorts a second launch's arguments in a fixed order: the login marker wins over an entry to open,
 * and the main window is the fallback for neither.
 */
#include "app/second_launch.hpp"

#include <algorithm>

#include "login_item/markers.hpp"
#include "notifications/alert_open.hpp"
#include "shell/windows/main_window.hpp"

namespace quorvane::app {

void on_second_launch(shell::AppHandle& app, std::span<const std::string> args) {
    if (std::find(args.begin(), args.end(), login_item::kAtLogin) != args.end()) return;
    if (auto id = notifications::open_request(args)) {
        notifications::clicked(app, std::move(*id));
        return;
    }
    shell::show_main(app.platform());
}

}  // namespace quorvane::app
