#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/quit_relay.hpp"

namespace quorvane::app {
namespace {

using namespace std::chrono_literals;

void ignore(int) {}

// Installs a handler without SA_RESTART, so that a blocked read fails with
// EINTR, and puts the previous one back.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action{};
        action.sa_handler = ignore;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_{};
};

TEST(QuitRelay, interrupted_reads_ask_for_nothing_and_each_byte_is_one_request) {
    InterruptingSignal signal;
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // Shared with the reader, which is left running should it never end.
    struct Seen {
        std::atomic<int> requests{0};
        std::atomic<bool> done{false};
    };
    auto seen = std::make_shared<Seen>();
    const int read_end = pipe[0];
    std::thread reader([seen, read_end] {
        relay_quit_requests(read_end, [&seen] { ++seen->requests; });
        seen->done = true;
    });

    // Interrupt the blocked read many times over before anything is written.
    for (int i = 0; i < 50; ++i) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(seen->requests.load(), 0);

    const char bytes[2] = {1, 1};
    ASSERT_EQ(::write(pipe[1], bytes, 2), 2);
    for (int i = 0; i < 50; ++i) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(1ms);
    }

    // The end of the pipe ends the relay, however the reads before it went.
    ::close(pipe[1]);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!seen->done.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    if (!seen->done.load()) {
        reader.detach();
        FAIL() << "the relay did not end at the end of the pipe; requests: " << seen->requests.load();
    }
    reader.join();
    ::close(pipe[0]);
    EXPECT_EQ(seen->requests.load(), 2);
}

}  // namespace
}  // namespace quorvane::app
