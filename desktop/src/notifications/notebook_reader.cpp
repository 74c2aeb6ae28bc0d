#include "notifications/notebook_reader.hpp"

#include <algorithm>
#include <string>

#include <quorvane_storage/own_copies.hpp>
#include <quorvane_storage/sync/conflict_rows.hpp>
#include <quorvane_storage/windows.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::notifications {

namespace {

using quorvane_storage::repository::Entry;

// The window's entries less the conflict copies, the sync merge's and this
// device's own saves': a copy keeps the version's date for the person to
// see, while the note it copies is the one that rings, so one reminder
// rings once.
quorvane_storage::StorageResult<std::vector<Entry>> ringing_items(quorvane_storage::Connection& conn,
                                                                 quorvane_storage::windows::Window window,
                                                                 std::int64_t limit) {
    auto entries = QV_TRY(quorvane_storage::windows::scheduled_items(conn, window, limit, false));
    if (entries.empty()) return entries;
    const auto synced = QV_TRY(quorvane_storage::sync_conflict_rows::text_copy_ids(conn));
    const auto own = QV_TRY(quorvane_storage::own_copies::live_copy_ids(conn));
    auto listed = [](const std::vector<std::string>& ids, const Entry& entry) {
        return std::binary_search(ids.begin(), ids.end(), entry.id.text());
    };
    std::erase_if(entries, [&](const Entry& entry) { return listed(synced, entry) || listed(own, entry); });
    return entries;
}

}  // namespace

CandidateReader notebook_reader(std::shared_ptr<state::NotebookState> notebook) {
    return
        [notebook = std::move(notebook)](
            quorvane_storage::windows::Window window,
            std::int64_t limit) -> std::optional<std::vector<quorvane_storage::repository::Entry>> {
            if (!notebook) return std::nullopt;
            auto entries = notebook->with_reader([&](auto& conn) { return ringing_items(conn, window, limit); });
            if (!entries) return std::nullopt;
            return std::move(entries).value();
        };
}

}  // namespace quorvane::notifications
