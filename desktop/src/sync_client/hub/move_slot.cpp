/*
 * Lets one move or join run at a time: `begin` puts a stop flag in the slot and shares it with the
 * `MoveRun`, whose destructor frees the slot. The kept key has its own mutex and outlives the run.
 */
#include "sync_client/hub/move_slot.hpp"

#include "sync_client/hub/slot_lock.hpp"

namespace quorvane::sync_client {

MoveRun::~MoveRun() {
    // Null once moved from, so only the run's last holder frees the slot.
    if (!slot_) return;
    SlotLock leaf(slot_->run_mutex_);
    slot_->run_.reset();
}

std::optional<MoveRun> MoveSlot::begin() {
    Flag stop = fresh_flag();
    {
        SlotLock leaf(run_mutex_);
        if (run_) return std::nullopt;
        run_ = stop;
    }
    return MoveRun(*this, std::move(stop));
}

void MoveSlot::stop_running() {
    SlotLock leaf(run_mutex_);
    // The slot stays taken until the `MoveRun` is dropped.
    if (run_) run_->store(true);
}

bool MoveSlot::runs() {
    SlotLock leaf(run_mutex_);
    return run_ != nullptr;
}

std::optional<MoveJoin> MoveSlot::moving_for(const std::string& account, std::uint64_t epoch) {
    SlotLock leaf(join_mutex_);
    if (join_ && join_->account == account && join_->epoch == epoch) return join_;
    return std::nullopt;
}

void MoveSlot::keep_join(std::optional<MoveJoin> held) {
    SlotLock leaf(join_mutex_);
    join_ = std::move(held);
}

void MoveSlot::key_opened() {
    SlotLock leaf(join_mutex_);
    if (join_) join_->opened = true;
}

}  // namespace quorvane::sync_client
