/*
 * Keeps values for one launch, each behind its own mutex, so that work on one slot does not wait
 * for another. Values are copied or moved out under the lock; the `take` calls also empty their
 * slot, so one caller at most gets a kept value.
 */
#include "sync_client/hub/launch_memory.hpp"

#include <utility>

#include "sync_client/hub/slot_lock.hpp"

namespace quorvane::sync_client {

void LaunchMemory::note_consent(std::optional<std::string> account) {
    SlotLock leaf(consented_mutex_);
    consented_account_ = std::move(account);
}

std::optional<std::string> LaunchMemory::consented_account() {
    SlotLock leaf(consented_mutex_);
    return consented_account_;
}

void LaunchMemory::note_started_over(std::optional<std::string> account) {
    SlotLock leaf(started_over_mutex_);
    started_over_account_ = std::move(account);
}

std::optional<std::string> LaunchMemory::take_started_over() {
    SlotLock leaf(started_over_mutex_);
    return std::exchange(started_over_account_, std::nullopt);
}

bool LaunchMemory::first_left_rows_check(const std::string& account) {
    SlotLock leaf(left_rows_mutex_);
    // The insert tests and adds in one locked step: of two callers with the same account, one gets
    // true.
    return left_rows_checked_.insert(account).second;
}

void DevicePassSlot::keep(DevicePass pass) {
    SlotLock leaf(mutex_);
    pass_ = std::move(pass);
}

std::optional<DevicePass> DevicePassSlot::take() {
    SlotLock leaf(mutex_);
    return std::exchange(pass_, std::nullopt);
}

void DevicePassSlot::drop() {
    SlotLock leaf(mutex_);
    pass_.reset();
}

std::unique_lock<std::mutex> LaunchMemory::hold_forget_gate() { return std::unique_lock(forget_gate_); }

bool LaunchMemory::focus_nudge_due(std::chrono::steady_clock::time_point at) {
    SlotLock leaf(last_focus_mutex_);
    // A refused focus does not move the mark: after one that passed at 0 s, 6 s is refused and 10
    // s passes, though only 4 s lie between.
    if (last_focus_nudge_ && at - *last_focus_nudge_ < std::chrono::seconds(10)) return false;
    last_focus_nudge_ = at;
    return true;
}

}  // namespace quorvane::sync_client
