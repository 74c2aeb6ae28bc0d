#include "app/notebook_step.hpp"

#include <atomic>

#include "diag/log.hpp"
#include "quorvane_storage/setup.hpp"
#include "shell/notebook_presence.hpp"

namespace quorvane::app {

namespace {

// The notebook's writer connection until the notebook state takes over. No
// command writes through it, so nothing is ever in flight.
struct OpenedNotebook {
    quorvane_storage::Connection writer;
};

class NoWrites : public shell::NotebookWrites {
public:
    bool landed_within(std::chrono::nanoseconds) override { return true; }
    std::uint64_t begun() override { return 0; }
};

}  // namespace

bool open_notebook(shell::AppHandle& app, const std::filesystem::path& path) {
    auto writer = quorvane_storage::setup::open(path.string(), quorvane_storage::setup::Role::Writer);
    if (!writer) {
        diag::error("notebook", "open_failed", {{"error", diag::Value::error(writer.error().to_string())}});
        app.states().manage(std::make_shared<shell::NotebookClosedMark>());
        return false;
    }
    app.states().manage(std::make_shared<OpenedNotebook>(OpenedNotebook{std::move(writer).value()}));
    app.states().manage(std::make_shared<shell::OpenNotebookWrites>(
        shell::OpenNotebookWrites{std::make_shared<NoWrites>()}));
    return true;
}

}  // namespace quorvane::app
