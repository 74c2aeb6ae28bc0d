/*
 * Decides under both locks whether the reaper should stop, keep watching, or has just let an idle
 * worker go.
 */
#include "cleanup/local/reap.hpp"

namespace quorvane::cleanup::local {

Reaped reap(WorkerSlot& slot, LastUse& last_use, Instant now) {
    std::optional<Worker> released;
    {
        std::lock_guard slot_lock(slot.mutex);
        std::lock_guard use_lock(last_use.mutex);
        if (!last_use.at) return Reaped::Stop;
        if (now - *last_use.at < kIdleRelease) return Reaped::Watch;
        released = std::move(slot.worker);
        // Moving out of an optional leaves it engaged, so this reset is what makes `worker_tx` see
        // an empty slot and start a new worker.
        slot.worker.reset();
        last_use.at.reset();
    }
    return Reaped::Released;
}

}  // namespace quorvane::cleanup::local
