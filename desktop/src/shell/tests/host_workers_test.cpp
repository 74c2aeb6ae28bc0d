/*
 * Checks that the worker pool survives shutdown with its queue served, and that a stack overflow
 * on a worker leaves a crash note. The overflow kills its process, so it runs in a child: the
 * second test starts the first one by name, passes a folder through the environment, and inspects
 * the exit status and the notes afterwards.
 */
#include "shell/headless/host_workers.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <limits>

#include "diag/log.hpp"
#include "panics/panics.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/test_child.hpp"

using namespace quorvane;
using quorvane::shell::headless::HostWorkers;
using quorvane::testing::TempFolder;

namespace {

// The depth comes from the caller so the compiler can neither loop the
// recursion nor prove it endless.
std::size_t exhaust_stack(std::size_t depth) {
    // Volatile keeps the 512 bytes in each frame, and reading them after the call keeps it from
    // being a tail call.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return frame[0];
    return exhaust_stack(depth - 1) + static_cast<std::size_t>(frame[0]);
}

}  // namespace

TEST(HostWorkersChild, overflows_the_stack_in_a_request) {
    // Unset in an ordinary run, where this test must skip or it would take the whole test program
    // down.
    const char* dir = std::getenv("QUORVANE_HOST_WORKERS_DIR");
    if (dir == nullptr) GTEST_SKIP() << "only runs as a child of the host worker tests";
    panics::install(std::filesystem::path(dir) / "crash");
    HostWorkers workers(2);
    // At 512 bytes a level, no stack can hold this depth.
    const std::size_t endless = std::numeric_limits<std::size_t>::max() / 2;
    workers.enqueue([endless] { (void)exhaust_stack(endless); });
    ::pause();  // the crash ends the process
}

TEST(HostWorkers, a_stack_overflow_while_serving_a_request_leaves_a_crash_note) {
    TempFolder dir;
    const int status =
        quorvane::testing::run_test_in_child("HostWorkersChild.overflows_the_stack_in_a_request",
                                             {"QUORVANE_HOST_WORKERS_DIR=" + dir.path().string()});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::size_t notes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "crash"))
        notes += entry.path().filename().string().starts_with("quorvane-crash-") ? 1 : 0;
    EXPECT_EQ(notes, 1u);
}

TEST(HostWorkers, shutdown_runs_every_queued_request_before_it_returns) {
    // Declared before the workers, so it outlives the threads that count in it.
    std::atomic<int> served{0};
    HostWorkers workers(2);
    for (int i = 0; i < 50; ++i) workers.enqueue([&served] { ++served; });
    workers.shutdown();
    EXPECT_EQ(served.load(), 50);
}
