// What the benches that drive the application share: the clock they time
// with, the short names they give the application's namespaces, a step that
// cannot go on (printed under the bench's own name, after the bench's own
// clean-up) and the longest of a wait kept across threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvane {
namespace auth {}
namespace state {}
namespace sync_client {}
namespace testing {}
}  // namespace quorvane

namespace quorvane::bench {

using Clock = std::chrono::steady_clock;

// Brought in with `using namespace quorvane::bench::names;`.
namespace names {
namespace fs = std::filesystem;
namespace testing = quorvane::testing;
namespace state = quorvane::state;
namespace auth = quorvane::auth;
namespace sync_client = quorvane::sync_client;
using Clock = quorvane::bench::Clock;
}  // namespace names

// The name a bench's failures are printed under and what it removes first.
struct RunName {
    const char* name = "bench";
    void (*clean_up)() = nullptr;
};

inline RunName& run_name() {
    static RunName named;
    return named;
}

// Called once at the start of main.
inline void name_run(const char* name, void (*clean_up)() = nullptr) { run_name() = RunName{name, clean_up}; }

// Stops the run at once: its threads are never torn down.
[[noreturn]] inline void give_up(const std::string& why) {
    if (run_name().clean_up) run_name().clean_up();
    std::fprintf(stderr, "%s: %s\n", run_name().name, why.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `slot` raised to the microseconds since `since` when they are more.
inline void keep_longest(std::atomic<std::int64_t>& slot, Clock::time_point since) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
    std::int64_t seen = slot.load();
    while (us > seen && !slot.compare_exchange_weak(seen, us)) {
    }
}

}  // namespace quorvane::bench
