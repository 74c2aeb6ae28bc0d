#include "app/notebook_step.hpp"

#include "app/folders.hpp"
#include "notebook_open/notebook_open.hpp"
#include "shell/windows/notebook_presence.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/direct_writes.hpp"

namespace quorvane::app {

namespace {

// The quit flow's view of the open notebook's door.
class DoorWrites : public shell::NotebookWrites {
public:
    explicit DoorWrites(std::shared_ptr<state::NotebookState> notebook) : notebook_(std::move(notebook)) {}
    bool landed_within(std::chrono::nanoseconds timeout) override { return notebook_->writes_landed_within(timeout); }
    std::uint64_t begun() override { return notebook_->door()->admitted.load(); }
    void close_at_exit() override { notebook_->close_at_exit(); }

private:
    std::shared_ptr<state::NotebookState> notebook_;
};

}  // namespace

bool open_notebook(shell::AppHandle& app, const std::filesystem::path& path) {
    // Writes owed to the sync log are healed as the notebook opens.
    sync_client::direct_writes::install();
    auto opened = state::NotebookState::open(path);
    if (!opened) {
        // Classifies and logs the failure for the page's retry screen.
        app.states().manage(std::make_shared<notebook_open::NotebookClosed>(path, opened.error()));
        app.states().manage(std::make_shared<shell::NotebookClosedMark>());
        return false;
    }
    std::shared_ptr<state::NotebookState> notebook = std::move(opened).value();
    // Closed while running (damage met): from then on the page's questions
    // are answered as if it had not opened at start.
    notebook->install_on_closed([&states = app.states(), path](const error::BridgeError& why) {
        states.manage(std::make_shared<notebook_open::NotebookClosed>(path, why));
    });
    app.states().manage(notebook);
    app.states().manage(std::make_shared<shell::OpenNotebookWrites>(
        shell::OpenNotebookWrites{std::make_shared<DoorWrites>(notebook)}));
    return true;
}

void refuse_notebook(shell::AppHandle& app, const std::filesystem::path& path, std::string refused) {
    auto check = [folder = path.parent_path()]() -> std::optional<std::string> {
        auto made = ensure_private_folder(folder);
        if (made) return std::nullopt;
        return std::move(made).error();
    };
    app.states().manage(std::make_shared<notebook_open::NotebookClosed>(path, std::move(refused), std::move(check)));
    app.states().manage(std::make_shared<shell::NotebookClosedMark>());
}

}  // namespace quorvane::app
