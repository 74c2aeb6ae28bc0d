/*
 * Checks what a process leaves behind when it dies or when one of its threads fails. The fatal
 * cases run in a child process: run_child starts the PanicsChild test with a mode and a folder in
 * its environment, and the child acts that mode out, leaving its logs and crash notes in the
 * folder. The parent then reads the wait status and either starts a log on the same folder, which
 * reports on the run before it, or reads the child's own log and standard error. The last test
 * needs no child and checks formatting alone.
 */
#include "panics/panics.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "diag/log.hpp"
#include "diag/panic.hpp"
#include "offload/pool.hpp"
#include "test_support/temp_folder.hpp"
#include "test_child.hpp"

using namespace quorvane;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;

namespace {

// A fresh process keeps the fatal paths away from the other tests.
int run_child(const std::string& mode, const std::filesystem::path& dir) {
    // The result is a raw wait status, to be read with WIFSIGNALED and WTERMSIG; 0 means a normal
    // exit with code 0.
    return quorvane::testing::run_test_in_child(
        "PanicsChild.acts_out_its_mode",
        {"QUORVANE_PANIC_CHILD=" + mode, "QUORVANE_PANIC_DIR=" + dir.string()}, dir / "stderr.txt");
}

// Recurses until the thread's stack is gone. The depth comes from the
// caller so the compiler cannot turn the recursion into a loop or prove it
// endless.
std::size_t exhaust_stack(std::size_t depth) {
    // volatile keeps the write and the reads in place, so a call costs at least 512 bytes of
    // stack: 8 MiB are gone within 16384 calls.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return frame[0];
    // The addition after the call keeps this from being a tail call that could reuse one frame.
    return exhaust_stack(depth - 1) + static_cast<std::size_t>(frame[0]);
}

// Call it once the child has ended: starting a second log on the child's folders is what writes
// the verdict on the earlier run.
std::string next_start_log(const std::filesystem::path& dir) {
    auto log = diag::Log::start(dir / "logs", dir / "crash", {});
    return read_file(dir / "logs" / "diagnostic.log");
}

}  // namespace

TEST(PanicsChild, acts_out_its_mode) {
    const char* mode = std::getenv("QUORVANE_PANIC_CHILD");
    if (mode == nullptr) GTEST_SKIP() << "only runs as a child of the panic tests";
    // run_child sets this together with the mode, so the check above covers both.
    const std::filesystem::path dir = std::getenv("QUORVANE_PANIC_DIR");
    diag::install(diag::Log::start(dir / "logs", dir / "crash", {}));
    // The log was given this same folder, so the next start looks for notes where the handlers put
    // them.
    panics::install(dir / "crash");
    const std::string m = mode;
    // SIGKILL cannot be caught, so no handler runs and no note appears; the parent expects
    // crash_reports=0.
    if (m == "kill") ::kill(::getpid(), SIGKILL);
    if (m == "segv") ::raise(SIGSEGV);
    if (m == "quit") {
        diag::info("app", "exit", {{"cause", diag::Value::word("quit")}});
        std::exit(0);
    }
    const std::size_t endless = std::numeric_limits<std::size_t>::max() / 2;
    if (m == "overflow-named") {
        auto t =
            panics::spawn_named("quorvane-blocking", [endless] { (void)exhaust_stack(endless); });
        t.join();
        // Reached only if the overflow did not end the process; the parent then sees a normal exit
        // and fails.
        std::exit(0);
    }
    if (m == "overflow-pool") {
        offload::Pool pool(offload::PoolOptions{"quorvane-async"});
        pool.submit([endless](bool) { (void)exhaust_stack(endless); });
        ::pause();  // the crash ends the process
    }
    if (m == "thread") {
        auto t = panics::spawn_named("quorvane-sync-live-read", [] {
            throw std::runtime_error("the note said: buy milk");
        });
        // The thread's guard catches the exception, so the join returns and the child can exit
        // with 0.
        t.join();
        std::exit(0);
    }
}

TEST(Panics, a_killed_run_is_reported_at_the_next_start_and_a_clean_one_is_not) {
    TempFolder dir;
    const int status = run_child("kill", dir.path());
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = next_start_log(dir.path());
    EXPECT_NE(text.find("WARN app.previous_run_ended_unexpectedly"), std::string::npos) << text;
    EXPECT_NE(text.find("crash_reports=0"), std::string::npos);

    TempFolder clean;
    ASSERT_EQ(run_child("quit", clean.path()), 0);
    EXPECT_EQ(next_start_log(clean.path()).find("previous_run"), std::string::npos);
}

TEST(Panics, a_fatal_signal_leaves_a_crash_note_that_the_next_start_counts) {
    TempFolder dir;
    const int status = run_child("segv", dir.path());
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string text = next_start_log(dir.path());
    EXPECT_NE(text.find("WARN app.previous_run_ended_unexpectedly"), std::string::npos) << text;
    EXPECT_NE(text.find("crash_reports=1 names=quorvane-crash-"), std::string::npos) << text;
}

TEST(Panics, a_stack_overflow_on_a_worker_thread_leaves_a_crash_note) {
    for (const char* mode : {"overflow-named", "overflow-pool"}) {
        TempFolder dir;
        const int status = run_child(mode, dir.path());
        ASSERT_TRUE(WIFSIGNALED(status)) << mode;
        // The handler writes its note, yet the process must still die of the original signal.
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << mode;
        const std::string text = next_start_log(dir.path());
        EXPECT_NE(text.find("crash_reports=1 names=quorvane-crash-"), std::string::npos)
            << mode << ": " << text;
    }
}

TEST(Panics, an_exception_in_a_named_thread_logs_its_kind_and_full_name_never_the_message) {
    TempFolder dir;
    ASSERT_EQ(run_child("thread", dir.path()), 0);
    const std::string log = read_file(dir.path() / "logs" / "diagnostic.log");
    EXPECT_NE(log.find("ERROR app.panic"), std::string::npos) << log;
    // The name has 23 bytes; the kernel's 15 would leave "quorvane-sync-l", so this match proves
    // the full name was logged.
    EXPECT_NE(log.find("thread=quorvane-sync-live-read"), std::string::npos);
    EXPECT_NE(log.find("kind=other"), std::string::npos);
    EXPECT_EQ(log.find("milk"), std::string::npos);
    const std::string err = read_file(dir.path() / "stderr.txt");
    EXPECT_NE(err.find("thread 'quorvane-sync-live-read' panicked at "), std::string::npos) << err;
    EXPECT_EQ(err.find("milk"), std::string::npos);
}

TEST(Panics, fixed_messages_are_kept_and_formatted_ones_become_a_kind) {
    diag::PanicInfo fixed{"main", "/src/a.cpp:1:2", diag::Word("lookup table is empty"), std::nullopt};
    EXPECT_EQ(diag::panic_fields_for_tests(fixed),
              R"( thread=main at=/src/a.cpp:1:2 message="lookup table is empty")");
    // A formatted message may carry user data: only its kind is written and the 7 is dropped. An
    // empty thread name still shows, as "".
    diag::PanicInfo formatted{"", "x:1:1", std::nullopt, std::string("index out of bounds: 7")};
    EXPECT_EQ(diag::panic_fields_for_tests(formatted), R"( thread="" at=x:1:1 kind=index_out_of_bounds)");
    EXPECT_EQ(panics::stderr_line("unnamed", "a.cpp:3:4"), "thread 'unnamed' panicked at a.cpp:3:4\n");
}
