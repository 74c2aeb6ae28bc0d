// The body of the thread "quorvane-reminders": wait for the first
// configuration (at most 10 s), then forever: read the clock, run a pass,
// sleep until the next alert or at most a minute. The clock, zone, notebook,
// door, nudge and the waits are passed in, so tests drive turns one by one.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "notifications/pass.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

// The zone named by $TZ when it is a known zone, else the system's, else
// "UTC"; null only when the zone database has no "UTC" either.
const date::time_zone* current_tz();

// The wait after a pass: the time to `next` when it lies 0 to 60 s ahead of
// `now`, but at least 250 ms; otherwise 60 s.
std::chrono::nanoseconds choose_wait(std::optional<Instant> next, Instant now);

// The thread's three ways of waiting. The real one waits on the monotonic
// clock, which does not count time the machine was suspended: a resume must
// wake the scheduler like `reschedule` does.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void first_config(Shared& shared, std::unique_lock<std::mutex>& lock,
                              std::chrono::nanoseconds limit);
    // One timed wait on the wake signal; a notification ends it early.
    virtual void wait(Shared& shared, std::unique_lock<std::mutex>& lock,
                      std::chrono::nanoseconds limit);
    // After a clock that could not be read.
    virtual void pause(std::chrono::nanoseconds limit);
};

struct LoopSeams {
    std::function<std::optional<Instant>()> clock;
    std::function<const date::time_zone*()> zone;
    PassDoors doors;
    std::shared_ptr<AlertDoor> door;           // owns doors.door
    std::shared_ptr<DeliveryCounter> counter;  // owns doors.counter, may be null
    std::shared_ptr<Sleeper> sleeper;
};

class ReminderLoop {
public:
    ReminderLoop(std::shared_ptr<Shared> shared, LoopSeams seams);
    // Steps before the loop: the first-config wait, the state-file paths.
    void begin();
    // One turn: a pass (or, with no clock, a 60 s pause) and its wait.
    void turn();
    [[noreturn]] void run();

    PassMemory& memory() noexcept { return memory_; }

private:
    std::shared_ptr<Shared> shared_;
    LoopSeams seams_;
    std::optional<FiredStore> files_;
    PassMemory memory_;
};

}  // namespace quorvane::notifications
