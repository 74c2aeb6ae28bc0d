#include "wiring.hpp"

#include <system_error>

#include "commands/register.hpp"
#include "notebook_level/app_control.hpp"
#include "notebook_level/commands.hpp"
#include "notebook_open/notebook_open.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::invoke {

std::string wire(App& app, const std::filesystem::path& data) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return "cannot use the data folder: " + ec.message();
    std::filesystem::permissions(data, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);

    // As at start-up: the notebook, or in its place the closed notebook that
    // only the open-failure commands serve.
    const auto path = data / "quorvane.db";
    if (auto opened = state::NotebookState::open(path)) {
        app.states.manage(std::shared_ptr<state::NotebookState>(std::move(opened).value()));
    } else {
        app.states.manage(std::make_shared<notebook_open::NotebookClosed>(path, opened.error()));
    }
    // No process to restart here: the request is only recorded.
    app.states.manage<notebook_level::AppControl>(std::make_shared<notebook_level::RecordingAppControl>());

    if (auto registered = commands::register_notebook_commands(app.dispatcher); !registered) return registered.error();
    if (auto registered = notebook_level::register_notebook_level_commands(app.dispatcher); !registered)
        return registered.error();
    return {};
}

}  // namespace quorvane::invoke
