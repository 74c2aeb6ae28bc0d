/*
 * Hands out guards that count writes and joins or keep the door closed, and undoes each one's
 * effect when the guard ends. Each admission tests and changes the shared record under one lock,
 * so a closing cannot slip in between. Whoever empties the notebook closes the door first and then
 * waits, since otherwise new writes could keep the count above zero.
 */
#include "state/door.hpp"

namespace quorvane::state {

using quorvane_support::fail;

WriteInFlight::~WriteInFlight() {
    if (!door_) return;  // moved from
    std::lock_guard lock(door_->mutex);
    if (--door_->writes == 0) door_->landed.notify_all();
}

Door::~Door() {
    // Also needed by close_door: its temporary Door is destroyed, already moved from, while the
    // mutex is still held, and locking again here would deadlock.
    if (!door_) return;
    std::lock_guard lock(door_->mutex);
    door_->closed = false;
}

void Door::wait_landed() {
    std::unique_lock lock(door_->mutex);
    door_->landed.wait(lock, [&] { return door_->writes == 0; });
}

JoinHold::~JoinHold() {
    if (!door_) return;
    {
        std::lock_guard lock(door_->mutex);
        --door_->joins;
    }
    door_->landed.notify_all();
}

BridgeResult<WriteInFlight> write_if_open(const std::shared_ptr<InFlight>& door) {
    {
        std::lock_guard lock(door->mutex);
        if (door->closed) return fail(BridgeError::busy(kBeingEmptied));
        ++door->writes;
    }
    door->admitted.fetch_add(1);
    return WriteInFlight(door);
}

// Does not look at `closed`, so such a write is admitted and counted even while the door is shut.
WriteInFlight write_in_flight(const std::shared_ptr<InFlight>& door) {
    {
        std::lock_guard lock(door->mutex);
        ++door->writes;
    }
    door->admitted.fetch_add(1);
    return WriteInFlight(door);
}

BridgeResult<Door> close_door(const std::shared_ptr<InFlight>& door) {
    std::lock_guard lock(door->mutex);
    if (door->closed) return fail(BridgeError::busy(kBeingEmptied));
    door->closed = true;
    door->closings.fetch_add(1);
    return Door(door);
}

BridgeResult<std::optional<Door>> close_door_unless_joining(const std::shared_ptr<InFlight>& door) {
    std::lock_guard lock(door->mutex);
    // Asked before `closed`, so a held join answers with nothing even when the door is also
    // closed.
    if (door->joins != 0) return std::optional<Door>{};
    if (door->closed) return fail(BridgeError::busy(kBeingEmptied));
    door->closed = true;
    door->closings.fetch_add(1);
    return std::optional<Door>{Door(door)};
}

std::optional<JoinHold> hold_join(const std::shared_ptr<InFlight>& door, std::uint64_t expected_closings) {
    std::lock_guard lock(door->mutex);
    if (door->closed) return std::nullopt;
    // Catches a door that closed and reopened meanwhile: a caller that read 4 closings gets no
    // hold once the count is 5.
    if (door->closings.load() != expected_closings) return std::nullopt;
    ++door->joins;
    return JoinHold(door);
}

bool writes_landed_within(InFlight& door, std::chrono::nanoseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto deadline = start + timeout;
    std::unique_lock lock(door.mutex);
    // The limit is worked out anew on each wake. With a 5 s timeout a held join extends it to 30
    // s; if the join ends at 12 s with a write still in flight, the 5 s limit applies again and
    // the answer is false. A 60 s timeout stays 60 s, and zero only tests once.
    for (;;) {
        if (door.writes == 0 && door.joins == 0) return true;
        auto effective = deadline;
        // A join in progress gets at least 30 seconds: cutting it off would
        // strand a half-joined notebook.
        if (door.joins != 0 && timeout != std::chrono::nanoseconds::zero()) {
            effective = std::max(deadline, start + std::chrono::seconds(30));
        }
        const auto now = clock::now();
        if (now >= effective) return false;
        door.landed.wait_for(lock, effective - now);
    }
}

}  // namespace quorvane::state
