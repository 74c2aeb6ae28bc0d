// The notebook's door: closes the notebook to front-end writes while it is
// emptied or replaced, counts the writes in flight so that the emptying (and
// the quit flow) can wait for them to land, and lets a sync join hold the
// door open against a later closing.
//
// One InFlight record exists per notebook; the state and every guard share
// it. Its mutex is never held while another notebook lock is taken, and is
// waited on only through `landed`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {

// The one text of every refusal of the door.
inline constexpr const char* kBeingEmptied = "the notebook is being emptied";

struct InFlight {
    std::mutex mutex;
    std::size_t writes = 0;  // admitted and not yet ended
    std::size_t joins = 0;   // join holds not yet ended
    bool closed = false;
    // Woken when `writes` drops to 0 and whenever a join hold ends.
    std::condition_variable landed;
    std::atomic<std::uint64_t> admitted{0};  // writes ever admitted; never lowered
    std::atomic<std::uint64_t> closings{0};  // successful closings; never lowered
};

// Counts one write in flight for as long as it lives.
class WriteInFlight {
public:
    explicit WriteInFlight(std::shared_ptr<InFlight> door) noexcept : door_(std::move(door)) {}
    WriteInFlight(WriteInFlight&&) noexcept = default;
    WriteInFlight& operator=(WriteInFlight&&) = delete;
    WriteInFlight(const WriteInFlight&) = delete;
    ~WriteInFlight();

private:
    std::shared_ptr<InFlight> door_;
};

// Keeps the door closed for as long as it lives. Ending it reopens the door
// and wakes nobody: writers are refused while it is closed, not queued.
class Door {
public:
    explicit Door(std::shared_ptr<InFlight> door) noexcept : door_(std::move(door)) {}
    Door(Door&&) noexcept = default;
    Door& operator=(Door&&) = delete;
    Door(const Door&) = delete;
    ~Door();

    // Returns when no write is in flight; join holds are not waited for.
    void wait_landed();

private:
    std::shared_ptr<InFlight> door_;
};

// Counts one join hold; while any is held the door cannot be closed by
// `close_door_unless_joining`.
class JoinHold {
public:
    explicit JoinHold(std::shared_ptr<InFlight> door) noexcept : door_(std::move(door)) {}
    JoinHold(JoinHold&&) noexcept = default;
    JoinHold& operator=(JoinHold&&) = delete;
    JoinHold(const JoinHold&) = delete;
    ~JoinHold();

private:
    std::shared_ptr<InFlight> door_;
};

using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

BridgeResult<WriteInFlight> write_if_open(const std::shared_ptr<InFlight>& door);
WriteInFlight write_in_flight(const std::shared_ptr<InFlight>& door);
BridgeResult<Door> close_door(const std::shared_ptr<InFlight>& door);
// Nothing when a join is held (the door is left as it was).
BridgeResult<std::optional<Door>> close_door_unless_joining(const std::shared_ptr<InFlight>& door);
// A hold only while the door is open and no closing happened since the
// caller read `closings` (`expected_closings`).
std::optional<JoinHold> hold_join(const std::shared_ptr<InFlight>& door, std::uint64_t expected_closings);
// True when nothing is in flight and no join is held within `timeout`; while
// a join is held a non-zero wait lasts at least 30 seconds from the start.
bool writes_landed_within(InFlight& door, std::chrono::nanoseconds timeout);

}  // namespace quorvane::state
