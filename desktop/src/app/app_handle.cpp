#include "app/app_handle.hpp"

#include "app/shell_app_control.hpp"
#include "commands/register.hpp"
#include "parse/command.hpp"
#include "portable/commands.hpp"
#include "shell/commands.hpp"
#include "shell/file_dialogs.hpp"

namespace quorvane::app {

quorvane_support::Result<std::shared_ptr<shell::AppHandle>, std::string> build_app_handle(
    shell::Platform& platform, dispatch::StateRegistry& states, dispatch::EventSink& events,
    dispatch::Dispatcher& dispatcher, std::vector<std::string> args) {
    auto app = std::make_shared<shell::AppHandle>(platform, states, events, std::move(args));
    states.manage(app);
    QV_TRY_VOID(shell::register_commands(dispatcher));
    QV_TRY_VOID(commands::register_notebook_commands(dispatcher));
    QV_TRY_VOID(portable::register_commands(dispatcher));
    QV_TRY_VOID(parse::register_commands(dispatcher));
    states.manage<commands::AppControl>(std::make_shared<ShellAppControl>(app));
    states.manage<portable::FileDialogs>(std::make_shared<shell::PlatformDialogs>(platform));
    return app;
}

}  // namespace quorvane::app
