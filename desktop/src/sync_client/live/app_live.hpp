// The live stream's host in the application: the stream opens on a relay
// client of the signed-in session, an announcement nudges the drive loop,
// the marks change under the drive loop's wake mutex, the fingerprint is the
// system's route, and time is the system's.
//
//   auto live = std::make_shared<live::Live>();
//   auto host = std::make_shared<AppLive>(clients, sync_state);
//   start_live(live, host);                         // once per process
//   restart_on_wake(platform.session_events(), live);
#pragma once

#include <functional>
#include <memory>

#include "shell/session_events.hpp"
#include "sync/drive_seam.hpp"
#include "sync_client/live/live.hpp"
#include "sync_client/live/live_host.hpp"
#include "sync_client/live/open_on.hpp"

namespace quorvane::sync {

class AppLive final : public live::RealTimeHost {
public:
    // A relay client for the signed-in session whose token stays valid for
    // at least 0 ms more; none when none can be made (signed out, no token).
    using ClientSource = std::function<std::unique_ptr<live::LiveClient>()>;

    AppLive(ClientSource clients, std::shared_ptr<DriveSeam> sync);

    live::LiveOpen open(const live::Target& target, live::StreamBody& body, const std::atomic<bool>& stop) override;
    void ring() override;
    void under_wake(const std::function<void()>& change) override;
    std::optional<std::string> route() override;

private:
    ClientSource clients_;
    std::shared_ptr<DriveSeam> sync_;
};

// Starts the thread "quorvane-sync-live" with the product's timings; false
// when the thread could not be started.
bool start_live(std::shared_ptr<live::Live> live, std::shared_ptr<live::LiveHost> host);

// From now on each wake of the machine heard from `events` tells `live`,
// which restarts a stream the sleep may have broken at once. Keeps no Live
// alive: once it is gone, wakes do nothing.
void restart_on_wake(shell::SessionEvents& events, const std::shared_ptr<live::Live>& live);

}  // namespace quorvane::sync
