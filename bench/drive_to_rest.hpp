// The application's drive cycle run pass after pass, as the sync benches
// drive it: until one pass is caught up with nothing waiting, at most
// `kMostPasses`, or until `most_failures` passes have failed (each failure
// printed). A push refused as over the account's quota ends the bench.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_run.hpp"
#include "sync_client/drive/cycle.hpp"
#include "writer_watch.hpp"

namespace quorvane::bench {

// A bound, so a pass that never settles ends the run.
inline constexpr std::uint32_t kMostPasses = 2'000;

struct Driven {
    std::uint32_t passes = 0, failed = 0;
    double seconds = 0, first_s = 0;  // all the passes, the first
};

// The watch's step is the pass.
inline Driven drive_to_rest(const sync_client::States& three, const std::string& base, WriterWatch& w,
                            std::uint32_t most_failures) {
    Driven driven;
    const auto started = Clock::now();
    while (driven.passes < kMostPasses) {
        w.step.store(++driven.passes);
        const auto result = sync_client::drive_checked(three, base);
        if (driven.passes == 1) driven.first_s = seconds_since(started);
        if (!result) {
            std::fprintf(stderr, "  pass %u failed: %s\n", driven.passes, result.error().health.c_str());
            if (++driven.failed >= most_failures) break;
            continue;
        }
        if (result->storage_full) give_up("the relay refused a push as over the account's quota");
        if (!result->again && result->unpushed == 0) break;
    }
    driven.seconds = seconds_since(started);
    return driven;
}

}  // namespace quorvane::bench
