/*
 * Joins the live stream to the running application: stream opens go to a relay client, nudges and
 * mark changes to the drive loop. The free functions attach a `Live` to its supervisor thread and
 * to the machine's wake events.
 */
#include "sync_client/live/app_live.hpp"

#include <thread>

#include "sync_client/live/local_route.hpp"

namespace quorvane::sync {

AppLive::AppLive(ClientSource clients, std::shared_ptr<DriveSeam> sync)
    : clients_(std::move(clients)), sync_(std::move(sync)) {}

live::LiveOpen AppLive::open(const live::Target& target, live::StreamBody& body, const std::atomic<bool>& stop) {
    // Each open asks for its own client, which lives until `open_on` returns; an unset source
    // fails just like one that yields none.
    std::unique_ptr<live::LiveClient> client = clients_ ? clients_() : nullptr;
    if (!client) return live::LiveOpen::failed();
    return live::open_on(*client, target, body, &stop);
}

void AppLive::ring() { sync_->nudge(); }

void AppLive::under_wake(const std::function<void()>& change) { sync_->under_wake(change); }

std::optional<std::string> AppLive::route() { return live::local_route::fingerprint(); }

bool start_live(std::shared_ptr<live::Live> live, std::shared_ptr<live::LiveHost> host) {
    try {
        // The detached thread owns both pointers, so they outlast the caller; `mutable` lets them
        // be moved on into `supervise`.
        std::thread([live = std::move(live), host = std::move(host)]() mutable {
            live::Live::supervise(std::move(live), std::move(host), live::LiveTimings{});
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

void restart_on_wake(shell::SessionEvents& events, const std::shared_ptr<live::Live>& live) {
    std::weak_ptr<live::Live> weak = live;
    events.watch([weak](shell::SessionChange change) {
        if (change != shell::SessionChange::Woke) return;
        if (auto held = weak.lock()) held->machine_woke();
    });
}

}  // namespace quorvane::sync
