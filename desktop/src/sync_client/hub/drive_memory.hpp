// What the drive loop remembers between its passes, and the flows it waits
// for: counts and flags shared by the loop, the flows and the status, each
// read and written without a lock. SyncState holds one.
//
//   sync.drive_memory().count_pass_ended();
//   if (sync.drive_memory().flows_under_way() == 0) ...  // nothing else runs
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvane::sync_client {

class DriveMemory {
public:
    // A pass that ends without releasing the reminders owes them a release,
    // which the end of the loop's turn takes once.
    void owe_reminders_release() noexcept { reminders_release_owed_.store(true); }
    bool reminders_release_owed() const noexcept { return reminders_release_owed_.load(); }
    bool take_reminders_release() noexcept { return reminders_release_owed_.exchange(false); }
    // Notes whether the relay's storage is full now; true when that differs
    // from what the last pass saw.
    bool storage_full_changed(bool full) noexcept { return storage_full_seen_.exchange(full) != full; }
    // Whether the next good pass checks that the relay keyset holds the
    // recovery wrap and puts it back if not: armed at launch, by a focus of
    // the main window and by the flows that land this device in an account;
    // disarmed once the check is done or failed for good.
    void arm_put_back() noexcept { put_back_armed_.store(true); }
    void disarm_put_back() noexcept { put_back_armed_.store(false); }
    bool put_back_armed() const noexcept { return put_back_armed_.load(); }
    // Whether the last pass ended in trouble (a failure or a full storage).
    void note_pass_troubled(bool troubled) noexcept { last_pass_troubled_.store(troubled); }
    bool last_pass_troubled() const noexcept { return last_pass_troubled_.load(); }

    // The loop's counts: cycles begun, passes ended and the passes a focus
    // of the main window asked for.
    void count_cycle_begun() noexcept { cycles_begun_.fetch_add(1); }
    std::uint64_t cycles_begun() const noexcept { return cycles_begun_.load(); }
    void count_pass_ended() noexcept { passes_ended_.fetch_add(1); }
    std::uint64_t passes_ended() const noexcept { return passes_ended_.load(); }
    void count_focus_nudge() noexcept { focus_nudges_.fetch_add(1); }
    std::uint64_t focus_nudges() const noexcept { return focus_nudges_.load(); }
    // Whether the loop is in its idle wait after an untroubled pass, written
    // under the wake mutex: a focus of the main window that finds it so, with
    // the wait near its end, asks for the pass at once.
    void note_idle_on_marks(bool idle) noexcept { idle_on_marks_.store(idle); }
    bool idle_on_marks() const noexcept { return idle_on_marks_.load(); }

    // The turn-ons, pairings and moves under way; the loop idles while any
    // runs (turning_on/landing.hpp's UnderWay holds one).
    void begin_flow() noexcept { flows_under_way_.fetch_add(1); }
    void end_flow() noexcept { flows_under_way_.fetch_sub(1); }
    std::uint64_t flows_under_way() const noexcept { return flows_under_way_.load(); }

    // The merge back the page asks for while the relay is behind runs once
    // at a time: begin answers false when one is already running.
    bool begin_auto_merge_back() noexcept { return !auto_merge_back_running_.exchange(true); }
    void end_auto_merge_back() noexcept { auto_merge_back_running_.store(false); }
    bool auto_merge_back_running() const noexcept { return auto_merge_back_running_.load(); }

private:
    std::atomic<bool> auto_merge_back_running_{false};
    std::atomic<bool> reminders_release_owed_{false};
    std::atomic<bool> put_back_armed_{true};
    std::atomic<std::uint64_t> cycles_begun_{0};
    std::atomic<std::uint64_t> passes_ended_{0};
    std::atomic<std::uint64_t> focus_nudges_{0};
    std::atomic<bool> idle_on_marks_{false};
    std::atomic<std::uint64_t> flows_under_way_{0};
    std::atomic<bool> storage_full_seen_{false};
    std::atomic<bool> last_pass_troubled_{false};
};

}  // namespace quorvane::sync_client
