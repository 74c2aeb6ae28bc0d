#include "app/notebook_step.hpp"

#include "app/folders.hpp"
#include "dispatch/app_lease.hpp"
#include "dispatch/events.hpp"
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
    // Closed while running (damage met, or a reopen after a disk error that
    // failed): from then on the page's questions are answered as if it had
    // not opened at start, and every window hears that everything changed,
    // so that each one showing the notebook asks again and finds it closed.
    // The hook may come from a thread that outlives the application.
    notebook->install_on_closed([&states = app.states(), events = &app.events(), lease = app.states().lease(),
                                 path](const error::BridgeError& why) {
        const auto held = lease->hold();
        if (!held.owns_lock()) return;
        states.manage(std::make_shared<notebook_open::NotebookClosed>(path, why));
        try {
            events->emit("data:changed", dispatch::EventTarget::all());
        } catch (...) {
            // A failed emit is ignored; a window started again asks at its start.
        }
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
