// An allocation that fails while a state is made: the state answers null,
// nothing escapes through the C interface, and the engine goes on working.
// The failure is injected through a replaced global operator new, since an
// allocation cannot be made to fail on purpose any other way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine_fixture.hpp"

// The replacements below pair malloc with free; the compiler sees only the
// standard operators' names and would warn at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace pt = parakeet_testing;

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long> g_fail_at{-1};  // the allocation that fails; -1 none

}  // namespace

void* operator new(std::size_t size) {
    const long index = g_allocations.fetch_add(1);
    if (index == g_fail_at.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Counts lines without allocating, so that the injected failure never
// lands in the log.
std::atomic<int> g_errors{0};
void count_errors(ggml_log_level level, const char*, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) g_errors++;
}

TEST(AllocationFailure, while_making_the_state_answers_null_and_the_engine_goes_on) {
    pt::Engine engine(pt::tiny_model());
    ASSERT_TRUE(engine.ok());
    parakeet_log_set(count_errors, nullptr);

    const long before = g_allocations.load();
    parakeet_state* probe = parakeet_init_state(engine.ctx);
    const long needed = g_allocations.load() - before;
    ASSERT_NE(probe, nullptr);
    parakeet_free_state(probe);
    ASSERT_GT(needed, 10);

    for (long k = 0; k < needed; ++k) {
        g_errors = 0;
        g_fail_at = g_allocations.load() + k;
        parakeet_state* state = parakeet_init_state(engine.ctx);
        g_fail_at = -1;
        EXPECT_EQ(state, nullptr) << "allocation " << k << " of " << needed;
        EXPECT_GT(g_errors.load(), 0) << k;
        parakeet_free_state(state);
    }
    parakeet_log_set(nullptr, nullptr);

    parakeet_state* state = parakeet_init_state(engine.ctx);
    ASSERT_NE(state, nullptr);
    engine.set_features(64);
    parakeet_full_params params = parakeet_full_default_params(0);
    params.n_threads = 1;
    EXPECT_EQ(parakeet_chunk(engine.ctx, engine.state, params, nullptr, 0), 0);
    parakeet_free_state(state);
}

}  // namespace
