// The supervisor of the live stream: keeps at most one reader of the wanted
// target running, plans the next start after each end (back-off, throttle,
// the long waits after the relay refused), drops a stream that went silent,
// and restarts it when the network route changed or the machine slept.
//
// Its state is owned by the thread that runs it; readers never touch it.
// `Live::supervise` alternates `wait` and `turn` on the thread
// "quorvane-sync-live"; a test runs them itself, one at a time, on a host
// whose clocks it moves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync_client/live/live.hpp"
#include "sync_client/live/live_host.hpp"
#include "sync_client/live/reader.hpp"
#include "sync_client/live/timings.hpp"

namespace quorvane::sync::live {

// The thread names, in full (the kernel keeps 15 bytes).
inline constexpr const char* kSupervisorThread = "quorvane-sync-live";
inline constexpr const char* kReaderThread = "quorvane-sync-live-read";

// At most this many stopped readers may still be running when a new one is
// started.
inline constexpr std::size_t kMostDraining = 3;

class Supervisor {
public:
    Supervisor(std::shared_ptr<Live> live, std::shared_ptr<LiveHost> host, LiveTimings timings);

    // Blocks until a turn is due: a change on `Live`, or the end of this
    // turn's wait. False once the supervisor is retired.
    bool wait();
    // One turn: follows a new target, handles a finished or stalled reader,
    // restarts after a route change or a sleep, and starts a reader when due.
    void turn();

    // The end of the wait before the next turn as of `now`; none when nothing
    // is wanted or followed (then only a change ends the wait).
    std::optional<Instant> wait_until(Instant now, bool wanted) const;

    // Stops the current reader, for an orderly end of the supervisor.
    void let_go();

    // What the state holds, for tests and diagnostics.
    std::shared_ptr<Reader> reader() const { return current_; }
    std::size_t draining() const { return draining_.size(); }
    Instant next_start() const { return next_start_; }
    std::uint32_t backoffs() const { return backoffs_; }
    bool long_wait() const { return long_wait_; }
    const std::optional<Target>& followed() const { return followed_; }

private:
    // The route fingerprint as a turn knows it: unknown, or the host's
    // answer (none or a text).
    struct Fingerprint {
        bool known = false;
        std::optional<std::string> route;
        bool operator==(const Fingerprint&) const = default;
    };

    void stop_reader(std::optional<Instant> reconnect);
    void mark_down(std::optional<Instant> reconnect);
    void back_off(Instant now);
    void ended(const StreamEnd& end, Instant now);
    void restart(Instant now);
    void start_a_reader_if_due(Instant now);

    std::shared_ptr<Live> live_;
    std::shared_ptr<LiveHost> host_;
    LiveTimings timings_;

    std::vector<std::shared_ptr<Reader>> draining_;
    std::shared_ptr<Reader> current_;
    std::optional<Target> followed_;
    std::uint64_t seen_changes_ = 0;
    std::uint64_t seen_wakes_ = 0;
    Instant next_start_;
    std::uint32_t backoffs_ = 0;
    bool long_wait_ = false;
    bool ever_connected_ = false;
    std::optional<Wall> previous_wall_;
    Fingerprint previous_route_;
};

}  // namespace quorvane::sync::live
