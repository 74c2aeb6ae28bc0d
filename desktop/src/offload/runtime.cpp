/*
 * Builds the two pools on first use and wraps fire-and-forget work so that its exceptions end in a
 * panic record.
 */
#include "offload/runtime.hpp"

#include <exception>

#include "panics/panics.hpp"

namespace quorvane::offload {

Runtime::Runtime()
    : async_(PoolOptions{"quorvane-async", 2, 256, std::chrono::milliseconds(30'000)}),
      blocking_(PoolOptions{"quorvane-blocking", 0, 512, std::chrono::milliseconds(10'000)}) {}

void Runtime::shutdown() {
    async_.shutdown();
    blocking_.shutdown();
}

Runtime& runtime() {
    // Pool's destructor waits for running jobs, so destroying this at exit could hold up the
    // process.
    static Runtime* shared = new Runtime();
    return *shared;
}

void report_current_panic() {
    panics::report(std::current_exception());
}

void run_on_blocking_pool(std::function<void()> work) {
    (void)runtime().blocking_pool().submit([work = std::move(work)](bool run) {
        if (!run) return;
        try {
            work();
        } catch (...) {
            report_current_panic();
        }
    });
}

}  // namespace quorvane::offload
