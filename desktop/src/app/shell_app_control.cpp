/*
 * Passes quit causes and restarts on to the shell; a restart asked for once the application handle
 * is gone does nothing, as the handle is held weakly.
 */
#include "app/shell_app_control.hpp"

#include "shell/windows/quit.hpp"

namespace quorvane::app {

void ShellAppControl::note_quit_cause(const std::string& cause) {
    if (cause == "restart") shell::note_quit_cause("restart");
    else if (cause == "update") shell::note_quit_cause("update");
    else if (cause == "tray") shell::note_quit_cause("tray");
    else if (cause == "menu") shell::note_quit_cause("menu");
}

void ShellAppControl::restart() {
    if (auto app = app_.lock()) app->request_restart();
}

}  // namespace quorvane::app
