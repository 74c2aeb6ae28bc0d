/*
 * Removes old takes once an hour on a detached thread for as long as the store exists; a failed
 * pass is logged and the next one tries again.
 */
#include "dictation/history/retention.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "dictation/history/history_store.hpp"
#include "dto/convert.hpp"
#include "panics/panics.hpp"

namespace quorvane::dictation {

namespace {

void pass(HistoryStore& store) {
    auto removed = [&]() -> history::BridgeResult<std::uint64_t> {
        // A clock that can't be read ends the pass here, before anything is removed, and is logged
        // like a storage failure.
        const auto now = QV_TRY(dto::host_now());
        return history::retention_pass(store, now);
    }();
    if (!removed) {
        diag::warn("dictation", "retention_pass_failed", {{"error", diag::Value::error(removed.error().display())}});
    } else if (*removed > 0) {
        diag::info("dictation", "retention_removed", {{"count", diag::Value::count(*removed)}});
    }
}

}  // namespace

void keep_retention(shell::AppHandle& app) {
    // Held weakly: the registry owns the store for the life of the process,
    // and a pass never keeps it alive past that.
    std::weak_ptr<HistoryStore> registered = app.states().get<HistoryStore>();
    try {
        panics::spawn_named("dictation-retention", [registered] {
            for (;;) {
                // The strong pointer ends with this statement, so the hour's sleep doesn't hold
                // the store; once the store is gone, the thread ends.
                if (auto store = registered.lock()) pass(*store);
                else return;
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }).detach();
    } catch (const std::system_error& e) {
        diag::warn("dictation", "retention_pass_didnt_start", {{"error", diag::Value::error(e.what())}});
    }
}

}  // namespace quorvane::dictation
