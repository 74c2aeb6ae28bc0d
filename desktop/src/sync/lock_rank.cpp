/*
 * A thread-local stack of ranks checks lock order when a `Held` is built, before the lock itself
 * is taken, so an inversion is reported even on a run where no deadlock happens. The constructor
 * compares and pushes, the destructor takes its own entry out again, and neither touches the stack
 * until `arm` has set the flag shared by all threads.
 */
#include "sync/lock_rank.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quorvane::sync::lock_rank {

namespace {

std::atomic<bool> g_armed{false};

// The ranks this thread holds, in the order taken. Sixteen are far more
// than the order allows; a deeper stack is not tracked.
struct Stack {
    std::array<Rank, 16> ranks{};
    std::size_t size = 0;
};
thread_local Stack t_held;

}  // namespace

std::string_view name_of(Rank rank) {
    switch (rank) {
        case Rank::DriveGate: return "the drive gate";
        case Rank::PairingSlot: return "the pairing slot";
        case Rank::Runtime: return "the runtime status";
        case Rank::NotebookWriter: return "the notebook's writer and engine slot";
        case Rank::NotebookReader: return "the notebook's reader";
        case Rank::Wake: return "the drive loop's wake mutex";
        case Rank::LiveMarks: return "the live stream's wait marks";
        case Rank::Leaf: return "a sync state slot";
    }
    return "an unknown lock";
}

void arm() { g_armed.store(true); }
bool armed() { return g_armed.load(std::memory_order_relaxed); }
std::size_t held_here() { return t_held.size; }

Held::Held(Rank rank) : rank_(rank) {
    if (!armed()) return;
    Stack& held = t_held;
    for (std::size_t i = 0; i < held.size; ++i) {
        // Equal counts as inverted too: a second Leaf (100 against 100) aborts just as Runtime
        // (20) under Wake (50) does.
        if (held.ranks[i] >= rank) {
            const std::string_view taken = name_of(rank);
            const std::string_view holding = name_of(held.ranks[i]);
            std::fprintf(stderr, "lock order inverted: %.*s taken while holding %.*s\n",
                         static_cast<int>(taken.size()), taken.data(), static_cast<int>(holding.size()),
                         holding.data());
            std::fflush(stderr);
            std::abort();
        }
    }
    if (held.size < held.ranks.size()) {
        held.ranks[held.size++] = rank;
        // Stays false when unarmed or when the stack is full, so the destructor never takes out an
        // entry this object did not push.
        noted_ = true;
    }
}

Held::~Held() {
    if (!noted_) return;
    Stack& held = t_held;
    for (std::size_t i = held.size; i > 0; --i) {
        if (held.ranks[i - 1] != rank_) continue;
        // Closes the gap: releasing 20 from {10, 20, 50} leaves {10, 50}.
        for (std::size_t j = i; j < held.size; ++j) held.ranks[j - 1] = held.ranks[j];
        --held.size;
        return;
    }
}

}  // namespace quorvane::sync::lock_rank
