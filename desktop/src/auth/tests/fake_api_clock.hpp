// A clock for the account client whose sleeps pass at once and are
// recorded, and whose wall clock has no sub-second part, so the back-off's
// jitter is zero and only "retry-after" decides a wait.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "auth/send_within.hpp"

namespace quorvane::auth::testing {

struct FakeApiClock {
    struct Shared {
        std::mutex mutex;
        std::vector<Millis> slept;
        std::chrono::steady_clock::time_point steady{};
        // Added to the steady clock on every read after the first: "the call
        // has already taken this long" when it answers.
        Millis step{0};
        bool first = true;
        std::atomic<std::int64_t> wall_ms{1'700'000'000'000};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    ApiClock clock() const {
        auto s = shared;
        return {[s] { return std::chrono::system_clock::time_point(Millis(s->wall_ms.load())); },
                [s] {
                    std::lock_guard lock(s->mutex);
                    if (!s->first) s->steady += s->step;
                    s->first = false;
                    return s->steady;
                },
                [s](Millis d) {
                    std::lock_guard lock(s->mutex);
                    s->slept.push_back(d);
                    s->steady += d;
                    s->wall_ms += d.count();
                }};
    }
    std::vector<Millis> slept() const {
        std::lock_guard lock(shared->mutex);
        return shared->slept;
    }
};

}  // namespace quorvane::auth::testing
