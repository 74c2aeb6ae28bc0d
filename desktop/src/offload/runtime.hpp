// The shared runtime of the command layer: a pool that runs asynchronous
// command bodies and a blocking-task pool for notebook, network, file and
// model work. One runtime exists per process and lives until it exits.
#pragma once

#include <functional>

#include "offload/pool.hpp"

namespace quorvane::offload {

class Runtime {
public:
    Runtime();
    Pool& async_pool() noexcept { return async_; }
    Pool& blocking_pool() noexcept { return blocking_; }

    // Stops both pools: queued bodies and blocking work are cancelled, and
    // their waiters answer Busy.
    void shutdown();

private:
    Pool async_;
    Pool blocking_;
};

// The process-wide runtime, started on first use and never destroyed (its
// threads may outlive main's return).
Runtime& runtime();

// Records an exception caught at a task boundary as one "app"/"panic" record.
// Call it inside a catch block.
void report_current_panic();

// Hands `work` to the blocking pool and returns: a pool that is stopping
// drops it unrun, and an exception it throws is reported there, never
// passed on.
void run_on_blocking_pool(std::function<void()> work);

}  // namespace quorvane::offload
