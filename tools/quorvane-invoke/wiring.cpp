#include "wiring.hpp"

#include <system_error>

#include "commands/register.hpp"
#include "notebook_level/app_control.hpp"
#include "notebook_level/commands.hpp"
#include "notebook_open/notebook_open.hpp"
#include "portable/dialogs.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::invoke {
namespace {

// Headless dialogs: every one answers the same path.
class FixedDialogs : public portable::FileDialogs {
public:
    explicit FixedDialogs(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> save(const std::string&, const portable::FileFilter&,
                                              const std::string&) override {
        return path_;
    }
    std::optional<std::filesystem::path> open(const std::string&, const portable::FileFilter&) override {
        return path_;
    }

private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace

std::string wire(App& app, const std::filesystem::path& data, std::optional<std::filesystem::path> dialog_path) {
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

    app.states.manage<portable::FileDialogs>(std::make_shared<FixedDialogs>(std::move(dialog_path)));

    if (auto registered = commands::register_notebook_commands(app.dispatcher); !registered) return registered.error();
    if (auto registered = notebook_level::register_notebook_level_commands(app.dispatcher); !registered)
        return registered.error();
    return {};
}

}  // namespace quorvane::invoke
