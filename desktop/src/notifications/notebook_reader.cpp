#include "notifications/notebook_reader.hpp"

#include <quorvane_storage/windows.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::notifications {

CandidateReader notebook_reader(std::shared_ptr<state::NotebookState> notebook) {
    return
        [notebook = std::move(notebook)](
            quorvane_storage::windows::Window window,
            std::int64_t limit) -> std::optional<std::vector<quorvane_storage::repository::Entry>> {
            if (!notebook) return std::nullopt;
            auto entries = notebook->with_reader([&](auto& conn) {
                return quorvane_storage::windows::scheduled_items(conn, window, limit, false);
            });
            if (!entries) return std::nullopt;
            return std::move(entries).value();
        };
}

}  // namespace quorvane::notifications
