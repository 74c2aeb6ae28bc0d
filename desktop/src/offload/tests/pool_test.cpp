/*
 * Exercises growth, cancellation and thread naming on small local pools, then off_thread on the
 * process-wide runtime. The pool tests use a mutex and condition variable to bring jobs into a
 * known state before checking, so the outcome does not depend on timing.
 */
#include "offload/off_thread.hpp"
#include "offload/pool.hpp"

#include <atomic>
#include <future>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane::offload {
namespace {

using error::BridgeError;
using quorvane_support::Result;

TEST(Pool, grows_so_that_waiting_jobs_never_starve_each_other) {
    // Eight jobs that each wait for all eight to have started: a fixed pool
    // of fewer threads would hang here.
    Pool pool(PoolOptions{"test-pool", 0, 16, std::chrono::milliseconds(100)});
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pool.submit([&](bool run) {
            if (!run) return;
            std::unique_lock lock(m);
            ++started;
            cv.notify_all();
            cv.wait(lock, [&] { return started == 8; });
            ++finished;
        }));
    }
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 8; }));
    // The jobs need this mutex to return from their own wait, so spinning with it held would keep
    // finished below eight.
    lock.unlock();
    while (finished < 8) std::this_thread::yield();
}

TEST(Pool, shutdown_cancels_queued_jobs_and_refuses_new_ones) {
    // With a limit of one thread, the second job has to stay in the queue while the first one
    // blocks.
    Pool pool(PoolOptions{"test-pool", 0, 1, std::chrono::milliseconds(100)});
    std::mutex m;
    std::condition_variable cv;
    bool release = false, running = false;
    std::atomic<int> cancelled{0};
    pool.submit([&](bool) {
        std::unique_lock lock(m);
        running = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        // The first job must have left the queue before shutdown. It ignores its argument, so if
        // it were cancelled it would wait for release on this thread, which sets release only
        // later.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return running; });
    }
    pool.submit([&](bool run) { cancelled += run ? 0 : 1; });
    pool.shutdown();
    // Cancelled jobs are called inside shutdown(), so the count is final once that returns.
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(pool.submit([](bool) {}));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
}

TEST(Pool, threads_keep_their_full_name_for_the_log) {
    // The name has 25 characters. The kernel would keep only "quorvane-a-very", so the check shows
    // that thread_name() does not read it back from there.
    Pool pool(PoolOptions{"quorvane-a-very-long-role", 0, 1, std::chrono::milliseconds(100)});
    std::promise<std::string> name;
    auto future = name.get_future();
    pool.submit([&](bool run) {
        if (run) name.set_value(thread_name());
    });
    EXPECT_EQ(future.get(), "quorvane-a-very-long-role");
}

TEST(OffThread, returns_the_works_own_result_and_runs_nested_work_in_place) {
    auto outer = off_thread([]() -> Result<int, BridgeError> {
        EXPECT_EQ(thread_name(), "quorvane-blocking");
        // Already on a blocking thread, so this runs on the same thread and gives 20, which the
        // outer work turns into 21.
        auto inner = off_thread([]() -> Result<int, BridgeError> { return 20; });
        if (!inner) return quorvane_support::fail(inner.error());
        return *inner + 1;
    });
    ASSERT_TRUE(outer);
    EXPECT_EQ(*outer, 21);

    // An error returned by the work comes through as it is and is not turned into Panicked.
    auto refused = off_thread([]() -> Result<int, BridgeError> {
        return quorvane_support::fail(BridgeError::path("gone"));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), BridgeError::path("gone"));
}

}  // namespace
}  // namespace quorvane::offload
