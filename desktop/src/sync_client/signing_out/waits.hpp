// The two waits of leaving sync that run beside the caller: one sync cycle
// before the question is read again, and taking this device's row off the
// relay. Each runs on a short-lived thread the caller waits for at most a
// limit; work still running after it goes on and is never cancelled, and
// what it lands (the cycle's status) still counts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::signing_out {

using Millis = std::chrono::milliseconds;

struct Limits {
    Millis cycle{20'000};  // the question's extra sync cycle
    Millis row{8'000};     // the relay row's removal
};

// One full sync cycle, settling the sync status as "sync_now" does.
using CycleRun = std::function<void(const States&)>;
CycleRun sync_now_cycle();

// Starts `cycle` over `three` on its own thread and returns once it ended
// or `limit` passed, whichever comes first.
void one_cycle_within(const States& three, const CycleRun& cycle, Millis limit);

// Removes `row` from the signed-in account's relay on its own thread; true
// only when the relay said so within `limit`.
bool take_row_within(const std::shared_ptr<auth::AuthState>& auth, const std::string& api_base,
                     const std::string& row, Millis limit);

}  // namespace quorvane::sync_client::signing_out
