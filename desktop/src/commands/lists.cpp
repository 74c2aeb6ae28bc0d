/*
 * Answers the notebook's list commands by reading entries off the calling thread and returning
 * them as JSON. A command first takes its arguments from the call, then finds the open notebook,
 * and only then hands the work to another thread. There the window texts are parsed, the clock is
 * read where the query needs it, and the storage query runs on the notebook's reader. The first
 * failure at any step ends the command and becomes its answer.
 */
#include "commands/lists.hpp"

#include <quorvane_storage/windows.hpp>

#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "dto/page.hpp"

namespace quorvane::commands {

namespace windows = quorvane_storage::windows;
using quorvane_storage::Connection;
using quorvane_storage::repository::Entry;

// entries_page builds its reply here too, so a change of shape reaches the timeline's pages as
// well as these lists.
nlohmann::ordered_json entries_json(const std::vector<Entry>& entries) {
    // Starting from an array makes an empty result go out as [] and not as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : entries) out.push_back(dto::to_json(dto::from_core(e)));
    return out;
}

namespace {

// Runs one window query on the read path and answers its entries.
template <class Query>
Answer listed(Invocation& call, Query query) {
    auto notebook = QV_TRY(notebook_of(call));
    // The work holds its own shared pointer to the notebook and copies of the arguments, and does
    // not touch the call from the other thread.
    auto out = QV_TRY(offload::off_thread([notebook, query]() -> BridgeResult<nlohmann::ordered_json> {
        auto entries = QV_TRY(query(*notebook));
        return entries_json(entries);
    }));
    return Answer::value(out);
}

BridgeResult<windows::Window> window_of(const std::string& start, const std::string& end) {
    auto w = QV_TRY(dto::window(start, end));
    return windows::Window{w.first, w.second};
}

}  // namespace

Answer open_items(Invocation& call) {
    auto limit = QV_TRY(call.arg<std::uint32_t>("limit"));
    return listed(call, [limit](NotebookState& notebook) -> BridgeResult<std::vector<Entry>> {
        // Read inside the work, so time spent waiting for a thread does not make it stale.
        const auto now = QV_TRY(dto::host_now());
        return on_reader(notebook, [&](Connection& c) { return windows::open_items(c, limit, now); });
    });
}

Answer upcoming_reminders(Invocation& call) {
    auto limit = QV_TRY(call.arg<std::uint32_t>("limit"));
    return listed(call, [limit](NotebookState& notebook) -> BridgeResult<std::vector<Entry>> {
        const auto now = QV_TRY(dto::host_now());
        // The clock comes before the limit here, the reverse of windows::open_items.
        return on_reader(notebook, [&](Connection& c) { return windows::upcoming_reminders(c, now, limit); });
    });
}

Answer due_items(Invocation& call) {
    auto start = QV_TRY(call.arg<std::string>("startIso"));
    auto end = QV_TRY(call.arg<std::string>("endIso"));
    auto limit = QV_TRY(call.arg<std::int64_t>("limit"));
    return listed(call, [=](NotebookState& notebook) -> BridgeResult<std::vector<Entry>> {
        // A malformed window is reported only from here, so a missing notebook is answered first.
        const auto w = QV_TRY(window_of(start, end));
        const auto now = QV_TRY(dto::host_now());
        return on_reader(notebook, [&](Connection& c) { return windows::due_items(c, w, limit, now); });
    });
}

Answer scheduled_items(Invocation& call) {
    auto start = QV_TRY(call.arg<std::string>("startIso"));
    auto end = QV_TRY(call.arg<std::string>("endIso"));
    auto limit = QV_TRY(call.arg<std::int64_t>("limit"));
    auto include_notes = QV_TRY(call.arg<bool>("includeNotes"));
    return listed(call, [=](NotebookState& notebook) -> BridgeResult<std::vector<Entry>> {
        const auto w = QV_TRY(window_of(start, end));
        return on_reader(notebook, [&](Connection& c) { return windows::scheduled_items(c, w, limit, include_notes); });
    });
}

Answer completed_todos(Invocation& call) {
    auto start = QV_TRY(call.arg<std::string>("startIso"));
    auto end = QV_TRY(call.arg<std::string>("endIso"));
    auto limit = QV_TRY(call.arg<std::int64_t>("limit"));
    return listed(call, [=](NotebookState& notebook) -> BridgeResult<std::vector<Entry>> {
        const auto w = QV_TRY(window_of(start, end));
        return on_reader(notebook, [&](Connection& c) { return windows::completed_todos(c, w, limit); });
    });
}

Answer activity_entries(Invocation& call) {
    auto start = QV_TRY(call.arg<std::string>("startIso"));
    auto end = QV_TRY(call.arg<std::string>("endIso"));
    auto limit = QV_TRY(call.arg<std::uint32_t>("limit"));
    auto notebook = QV_TRY(notebook_of(call));
    // Does not go through listed, because the reply is an object with a count beside the entries.
    auto out = QV_TRY(offload::off_thread([=]() -> BridgeResult<nlohmann::ordered_json> {
        const auto w = QV_TRY(window_of(start, end));
        const auto activity =
            QV_TRY(on_reader(*notebook, [&](Connection& c) { return windows::activity_entries(c, w, limit); }));
        dto::ActivityDto dto_out;
        for (const auto& e : activity.entries) dto_out.entries.push_back(dto::from_core(e));
        // The count is the query's own, not the length of the list sent.
        dto_out.total_touched = activity.touched;
        return dto::to_json(dto_out);
    }));
    return Answer::value(out);
}

}  // namespace quorvane::commands
