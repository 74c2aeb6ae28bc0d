// The check for a newer version, its download and verification, and the
// updater thread that checks on its own at most about once an hour.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/windows/app.hpp"
#include "updates/phase.hpp"

namespace quorvane::updates {

// One run: checks, downloads, verifies and stashes a newer version. Its
// outcome shows only in the phase, the tray, the ready notice and the saved
// preferences. A background run (the updater thread) shows no failure and
// never waits for another run; a run the user asked for waits for one.
void check_and_fetch(shell::AppHandle& app, bool background);

// Whether the ready notice may be posted for `version`.
bool should_tell(const Prefs& prefs, const std::string& version);
// Posts the ready notice; true only when the notification service took it.
bool tell_once(shell::AppHandle& app, const std::string& version);

// The updater thread's time: a reading in ms since 1970 and a sleep; a
// sleep that answers false ends the thread (tests only).
class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual std::int64_t now_ms() = 0;
    virtual bool sleep(std::chrono::milliseconds length) = 0;
};

struct LoopTimings {
    std::chrono::milliseconds first_wait{30'000};
    std::chrono::milliseconds tick{600'000};
    std::int64_t interval_ms = 3'600'000;
};

// The updater thread's body: waits, then decides every tick whether a
// background check is due.
void run_updater_loop(shell::AppHandle& app, LoopClock& clock, LoopTimings timings = {});

// Starts the updater thread when this copy may update itself.
void start(std::shared_ptr<shell::AppHandle> app);

}  // namespace quorvane::updates
