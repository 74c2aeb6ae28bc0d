// `SyncState::spawn`: the two hooks into the windows and the reminders, then
// the live stream's supervisor and the drive loop, each on a thread of its
// own that is never joined.
#include <thread>

#include "ask/ask_state.hpp"
#include "notifications/scheduler.hpp"
#include "state/notebook_state.hpp"
#include "panics/panics.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/live/app_live.hpp"
#include "sync_client/live/supervisor.hpp"
#include "sync_client/live/relay_session.hpp"
#include "sync_client/pairing/slot.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

namespace {

template <class Body>
void start_thread(Body&& body) {
    try {
        std::thread(std::forward<Body>(body)).detach();
    } catch (...) {
        // A thread that cannot start is not retried: the client runs
        // without it.
    }
}

// What "data:changed" carries: the notes changed, or null when the windows
// read everything again.
nlohmann::json changed_payload(const AppHooks::ChangedNotes& notes) {
    if (!notes) return nullptr;
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& id : *notes) ids.push_back(id.text());
    return {{"ids", std::move(ids)}};
}

}  // namespace

bool SyncState::spawn(shell::AppHandle& app, std::string api_base) {
    if (spawned_.exchange(true)) return false;
    api_base_ = std::move(api_base);
    dispatch::StateRegistry& registry = app.states();
    dispatch::EventSink* events = &app.events();
    std::weak_ptr<notifications::NotificationScheduler> reminders =
        registry.get<notifications::NotificationScheduler>();

    // These run on the drive loop's thread, which outlives the application.
    std::shared_ptr<dispatch::AppLease> lease = registry.lease();
    hooks_.install_notebook_changed([lease, events, reminders](const AppHooks::ChangedNotes& notes) {
        const auto held = lease->hold();
        if (!held.owns_lock()) return;
        events->emit("data:changed", dispatch::EventTarget::all(), changed_payload(notes));
        if (auto scheduler = reminders.lock()) scheduler->reschedule();
    });
    std::weak_ptr<ask::AskState> ask = registry.get<ask::AskState>();
    hooks_.install_notes_written([ask](state::NotebookState& notebook, const std::vector<quorvane_storage::domain::Uuid>& ids) {
        auto held = ask.lock();
        if (!held) return;
        notebook.with_conn([&](state::Connection& writer) {
            sync::lock_rank::Held rank(sync::lock_rank::Rank::NotebookWriter);
            for (const auto& id : ids) held->embed_materialized(writer, id);
        });
    });
    hooks_.install_notices_changed([lease, events] {
        const auto held = lease->hold();
        if (!held.owns_lock()) return;
        try {
            events->emit("sync:notices", dispatch::EventTarget::all());
        } catch (...) {
            // A failed emit is ignored.
        }
    });

    auto found = states(registry);
    if (!found) return true;
    States three = std::move(*found);
    // The emptying cancels a pairing in progress through the low seam.
    sync_client::install_pairing_cancel(three.sync, three.auth, api_base_);

    std::weak_ptr<auth::AuthState> auth = three.auth;
    auto host = std::make_shared<sync::AppLive>(
        [auth, base = api_base_]() -> std::unique_ptr<sync::live::LiveClient> {
            auto held = auth.lock();
            return held ? live_client_of(*held, base) : nullptr;
        },
        three.sync);
    // A wake from sleep restarts a stream the sleep may have broken.
    sync::restart_on_wake(app.platform().session_events(), live_);
    start_thread([live = live_, host]() mutable {
        panics::set_thread_name(sync::live::kSupervisorThread);
        sync::live::Live::supervise(std::move(live), std::move(host), sync::live::LiveTimings{});
    });

    PassSteps steps = product_steps(api_base_);
    steps.release_reminders = [reminders] {
        if (auto scheduler = reminders.lock()) scheduler->release_sync_mark();
    };
    HeldStates held{three.notebook, three.sync, three.auth};
    start_thread([held = std::move(held), steps = std::move(steps)]() mutable {
        drive_loop(std::move(held), std::move(steps));
    });
    return true;
}

}  // namespace quorvane::sync_client
