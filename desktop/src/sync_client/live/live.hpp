// The live change stream: the relay announces, on a long-lived event stream,
// every change another device of the account pushed, and each announcement
// asks the drive loop for a pass at once instead of at the end of its idle
// wait. The stream carries no notebook data and only speeds syncing up: the
// drive loop's own timer keeps syncing while it is down, with its idle wait
// cut to a minute (`idle_wait_ends`).
//
//   auto live = std::make_shared<Live>();
//   std::thread([=] { Live::supervise(live, host, LiveTimings{}); }).detach();
//   live->want(Target{relay_device, session_epoch});   // after every pass
//   deadline = live->idle_wait_ends(now);              // under the wake mutex
//
// `Live` is shared by reference count between its owner, the supervisor
// thread and every reader thread. Its mutex guards the wanted target and the
// change counter and is a leaf: nothing else is locked, and no host call is
// made, while it is held (the supervisor's timed wait on it aside). The
// marks have a mutex of their own, taken after the drive loop's wake mutex:
// they are changed only inside the host's `under_wake`, and read by the
// drive loop and the focus nudge while they hold that same wake mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "sync_client/live/live_host.hpp"
#include "sync_client/live/timings.hpp"

namespace quorvane::sync::live {

// What the drive loop reads to size its idle wait.
struct WaitMarks {
    std::chrono::milliseconds short_wait{60'000};  // while the stream is down
    std::chrono::milliseconds long_wait{300'000};  // while it is up
    std::optional<Instant> next_reconnect;         // when a reconnect is planned
    bool up = false;                               // a stream is connected
};

class Live {
public:
    // Follows `target` from the supervisor's next turn; none stops following.
    // An equal value changes nothing: an open stream stays open.
    void want(std::optional<Target> target);

    // When an idle drive loop should run its next pass: now + the long wait
    // while the stream is up; otherwise the later of now + the short wait and
    // the planned reconnect, but never past now + the long wait.
    Instant idle_wait_ends(Instant now) const;

    WaitMarks marks() const;
    // Changes the marks; called only inside the host's `under_wake`.
    void change_marks(const std::function<void(WaitMarks&)>& change);

    // The machine woke from sleep: the supervisor runs a turn at once and
    // treats it as a sleep, whatever the wall clock says.
    void machine_woke();

    // The supervisor's loop returns at its next wait instead of running on;
    // for an orderly end of the process and for tests. Readers still running
    // end as their streams do.
    void retire();

    // Bumped whenever the wanted target changes, a reader finishes, the
    // machine wakes, or the supervisor is retired.
    std::uint64_t changes() const;

    // The body of the thread "quorvane-sync-live": turns until retired.
    static void supervise(std::shared_ptr<Live> live, std::shared_ptr<LiveHost> host, LiveTimings timings);

private:
    friend class Supervisor;
    friend class Reader;

    // A reader has stored its end: the supervisor handles it at once.
    void reader_finished();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Target> want_;
    std::uint64_t changes_ = 0;
    std::uint64_t wakes_ = 0;  // machine wake-ups heard
    bool retired_ = false;

    mutable std::mutex marks_mutex_;
    WaitMarks marks_;
};

}  // namespace quorvane::sync::live
