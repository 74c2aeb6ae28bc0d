// The held-lock rank checker of the sync client. Each lock of the sync
// client's order has a rank; a thread may take a lock only while every lock
// it holds ranks lower. Leaves rank highest, so nothing is taken under a
// leaf and no two leaves are held at once.
//
//   lock_rank::Held held(lock_rank::Rank::DriveGate);   // before the lock
//   std::lock_guard gate(state.drive_gate());
//
// The ranks are kept per thread. Unarmed (every normal start) a `Held`
// costs one relaxed load; armed (the test seams, a test program's own call)
// an inversion writes both lock names to standard error and aborts.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane::sync::lock_rank {

enum class Rank : std::uint8_t {
    DriveGate = 10,      // SyncState's drive gate
    PairingSlot = 15,    // the pairing in progress, held across its relay requests
    Runtime = 20,        // SyncState's runtime status
    NotebookWriter = 30, // the notebook's writer and engine slot
    NotebookReader = 40, // the notebook's reader
    Wake = 50,           // the drive loop's wake mutex
    LiveMarks = 60,      // the live stream's wait marks
    Leaf = 100,          // every other SyncState mutex
};

std::string_view name_of(Rank rank);

// From now on inversions abort. Never disarmed.
void arm();
bool armed();

// How many ranks the calling thread holds now (tests).
std::size_t held_here();

// Notes `rank` as held by this thread for the object's life. Ranks are
// released in any order.
class Held {
public:
    explicit Held(Rank rank);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Rank rank_;
    bool noted_ = false;
};

}  // namespace quorvane::sync::lock_rank
