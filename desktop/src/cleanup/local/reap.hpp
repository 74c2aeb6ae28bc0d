// The idle check of the reaper thread "quorvane-cleanup-reaper".
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "cleanup/local/job.hpp"

namespace quorvane::cleanup::local {

inline constexpr std::chrono::seconds kIdleRelease{600};
inline constexpr std::chrono::seconds kReaperPeriod{60};

struct WorkerSlot {
    std::mutex mutex;
    std::optional<Worker> worker;
};

struct LastUse {
    std::mutex mutex;
    std::optional<Instant> at;  // the last hand-over to the worker
};

enum class Reaped { Stop, Watch, Released };

// Lets the worker go once `kIdleRelease` passed since its last use. Takes
// the slot's lock before the last use's, as every holder of both does; the
// released sender is dropped after both are let go.
Reaped reap(WorkerSlot& slot, LastUse& last_use, Instant now);

}  // namespace quorvane::cleanup::local
