// A leaf mutex of the sync state or one of its parts, held with its rank
// noted, so the rank checker (sync/lock_rank.hpp) sees it. A leaf is held
// only to copy or replace a value, and never while another leaf is held.
#pragma once

#include <mutex>

#include "sync/lock_rank.hpp"

namespace quorvane::sync_client {

struct SlotLock {
    explicit SlotLock(std::mutex& mutex) : held(sync::lock_rank::Rank::Leaf), lock(mutex) {}
    sync::lock_rank::Held held;
    std::lock_guard<std::mutex> lock;
};

}  // namespace quorvane::sync_client
