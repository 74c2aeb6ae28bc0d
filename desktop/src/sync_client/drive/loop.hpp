// The drive loop, the body of the thread "quorvane-sync": one pass after
// another for as long as the process lives, each followed by a wait on the
// wake condition that any nudge ends early. A pass resumes the engine when
// its last resume was refused, heals writes made without an engine, runs one
// checked cycle, records the result, does the housekeeping of a good cycle
// and tells the live stream what to follow; its answer is the wait:
//
//   exactly 60 s   idle: until the live stream's idle deadline instead
//   50 ms          superseded, or more work waits: almost at once
//   5 s to 30 s    the back-off after a failure
//   what is left   of the wait the relay asked after refusing a push
//                  (paced_relay.hpp), at most 600 s; a nudge meanwhile
//                  runs a pass that reads but does not push
//
// Locks a pass takes: the drive gate before the notebook's writer, the
// runtime mutex alone, the notices hook's alone; the wake mutex only
// between passes, before the live stream's wait marks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "sync_client/drive/cycle.hpp"
#include "sync_client/drive/notices_read.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

using Millis = std::chrono::milliseconds;

inline constexpr Millis kIdle{60'000};
inline constexpr Millis kAgain{50};
inline constexpr const char* kLoopThread = "quorvane-sync";

// The clocks a pass and a turn read; tests move them by hand.
struct LoopClock {
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::steady_clock::time_point()> steady = [] {
        return std::chrono::steady_clock::now();
    };
};

// What a pass runs: the checked cycle with its renewal, and the relay of
// the housekeeping steps.
struct PassSteps {
    std::function<CycleResult(const States&)> drive;
    ClientMaker quick_client;  // margin 0 ms, used without retries
    // Releases the reminder scheduler's sync mark after a pass.
    std::function<void()> release_reminders;
};
// The product's: checked cycles on clients of the service at `api_base`.
PassSteps product_steps(std::string api_base);

// The wait after a failure with health word `word`; `failures` counts the
// consecutive failures before this one and is raised by one.
Millis back_off(std::string_view word, std::uint32_t& failures, std::chrono::system_clock::time_point wall);

Millis loop_pass(const States& three, bool timer_driven, std::uint32_t& failures, const PassSteps& steps,
                 const LoopClock& clock = {});

// When the wait after a pass that ended at `pass_end` with `answer` runs out.
std::chrono::steady_clock::time_point wait_ends(SyncState& sync, Millis answer,
                                                std::chrono::steady_clock::time_point pass_end);

// The loop's memory between turns.
struct LoopMemory {
    std::uint32_t failures = 0;
    bool nudged = false;
};

// One turn: a pass, the reminders' release, then the wait. `wait` false
// skips the wait (tests look at a turn without blocking).
void drive_turn(const States& states, LoopMemory& memory, const PassSteps& steps, const LoopClock& clock,
                bool wait = true);

// The thread's body. Each turn takes the three states afresh; once one of
// them is gone (the process is ending, or a test's states were dropped) the
// loop ends instead of reaching into freed state.
struct HeldStates {
    std::weak_ptr<state::NotebookState> notebook;
    std::weak_ptr<SyncState> sync;
    std::weak_ptr<auth::AuthState> auth;
};
void drive_loop(HeldStates states, PassSteps steps);

}  // namespace quorvane::sync_client
