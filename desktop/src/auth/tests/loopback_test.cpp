/*
 * Runs the loopback listener against real local connections: the pages it answers with, which
 * requests end a wait, and how a wait ends when it is stopped, runs out of time or is crowded by
 * slow clients. Since a wait blocks, the tests run it on another thread and play the browser
 * beside it. A redirect comes back as a Callback tied to the browser's open request: finishing it
 * sends an ending page, and dropping it unfinished sends the go-back page. The helper classes keep
 * their clients busy from construction to destruction.
 */
#include "auth/loopback.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/tests/browser_play.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;

// Short read and poll times keep a silent client from slowing the suite.
constexpr LoopbackTiming kQuick{std::chrono::milliseconds(30'000), std::chrono::milliseconds(300),
                                std::chrono::milliseconds(20)};

// Clients that hold connections open: some that never send a byte, and one
// that sends its request line a byte at a time, `gap` apart, for as long
// as it lives.
class SlowClients {
public:
    // All connections are made on the calling thread before the sender starts, so the thread finds
    // trickling_ already set.
    SlowClients(std::uint16_t port, int idle, std::chrono::milliseconds gap) {
        for (int i = 0; i < idle; ++i) idle_.push_back(connect_to(port));
        trickling_ = connect_to(port);
        sender_ = std::thread([this, gap] {
            const std::string line = "GET /?code=slow HTTP/1.1\r\n";
            // The sender holds the lock except while it sleeps in wait_for, so done_ cannot change
            // between its check and the sleep.
            std::unique_lock lock(mutex_);
            // The index wraps, so bytes keep coming after the line is complete. The line has 26
            // bytes: at a gap of 4 s the last one leaves about 100 s after the first, far past a 5
            // s read limit.
            for (std::size_t i = 0; !done_; i = (i + 1) % line.size()) {
                // Once the listener has dropped the connection, a send fails and ends the thread.
                // Without MSG_NOSIGNAL it could raise SIGPIPE and end the whole test program.
                if (send(trickling_, &line[i], 1, MSG_NOSIGNAL) != 1) return;
                ++sent_;
                wake_.wait_for(lock, gap, [&] { return done_; });
            }
        });
    }
    ~SlowClients() {
        {
            // Set under the lock so that the sender cannot test done_, miss the change and then
            // sleep through the notification.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        // The join comes before the closes, because the sender may still be using trickling_.
        sender_.join();
        for (const int fd : idle_) close(fd);
        close(trickling_);
    }
    int sent() const { return sent_.load(); }

private:
    std::vector<int> idle_;
    int trickling_ = -1;
    // Atomic because tests poll sent() without taking the mutex.
    std::atomic<int> sent_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread sender_;
};

// Threads opening silent connections as fast as they can, each keeping its
// newest `kept` open and closing the older ones.
class ChurningClients {
public:
    ChurningClients(std::uint16_t port, int threads, std::size_t kept) {
        for (int t = 0; t < threads; ++t) {
            // Each thread owns its queue of descriptors, so only the two atomics are shared and no
            // lock is needed.
            threads_.emplace_back([this, port, kept] {
                std::deque<int> open;
                while (!done_.load()) {
                    const int fd = connect_to(port);
                    if (fd >= 0) open.push_back(fd);
                    ++opened_;
                    // With `kept` at 32, the 33rd connection closes the first. Four such threads
                    // hold at most 128 connections between rounds.
                    while (open.size() > kept) {
                        close(open.front());
                        open.pop_front();
                    }
                }
                for (const int fd : open) close(fd);
            });
        }
    }
    ~ChurningClients() {
        // The flag is read once per round, so each thread finishes its current connection, closes
        // what it holds and can then be joined.
        done_.store(true);
        for (auto& thread : threads_) thread.join();
    }
    long opened() const { return opened_.load(); }

private:
    std::atomic<bool> done_{false};
    std::atomic<long> opened_{0};
    std::vector<std::thread> threads_;
};

// Clients that send a whole request line and then keep sending a byte
// every `gap`, so their connections never finish draining on their own.
class TricklingAfterTheLine {
public:
    TricklingAfterTheLine(std::uint16_t port, int count, std::chrono::milliseconds gap) {
        for (int i = 0; i < count; ++i) {
            const int fd = connect_to(port);
            const std::string line = "GET /favicon.ico HTTP/1.1\r\n";
            // Only a client whose whole line went out is kept, so connected() tells a test whether
            // all of them reached the state it needs.
            if (fd >= 0 && send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()))
                fds_.push_back(fd);
        }
        sender_ = std::thread([this, gap] {
            std::unique_lock lock(mutex_);
            // A timed-out wait returns false, which is the cue to send one more byte to each
            // client; done_ makes it true and ends the loop. MSG_DONTWAIT keeps one full socket
            // from holding up the others while the lock is held.
            while (!wake_.wait_for(lock, gap, [&] { return done_; }))
                for (const int fd : fds_) (void)send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    }
    ~TricklingAfterTheLine() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        // Joined before the closes, so that no byte goes to a descriptor that is closed or already
        // reused.
        sender_.join();
        for (const int fd : fds_) close(fd);
    }
    std::size_t connected() const { return fds_.size(); }

private:
    std::vector<int> fds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread sender_;
};

// Uses the steady clock, so a change of the system time cannot distort the printed durations.
long long ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(Loopback, PagesByteForByte) {
    // This piece starts by closing the title, so each full page is the head, the title text, this
    // piece and then the message.
    const std::string style =
        "</title><style>body{font:16px/1.5 "
        "-apple-system,system-ui,sans-serif;margin:0;display:grid;"
        "place-items:center;min-height:100vh;text-align:center}</style><main><p>";
    const std::string head = "<!doctype html><meta charset=\"utf-8\"><title>";
    EXPECT_EQ(ending_page(Ending::SignedIn),
              head + "Signed in" + style +
                  "You're signed in to Quorvane. You can close this tab.</p></main>");
    EXPECT_EQ(ending_page(Ending::Cancelled),
              head + "Sign-in cancelled" + style +
                  "Sign-in cancelled. Go back to Quorvane to try again.</p></main>");
    EXPECT_EQ(ending_page(Ending::NotFinished), head + "Sign-in didn't finish" + style +
                                                    "Signing in didn't finish. Go back to Quorvane "
                                                    "\u2014 it says what happened.</p></main>");
    EXPECT_EQ(finish_in_app_page(),
              head + "Quorvane" + style + "Go back to Quorvane to finish.</p></main>");
    EXPECT_EQ(head_only_page(), "<!doctype html><meta charset=\"utf-8\"><title>Quorvane</title>");
}

TEST(Loopback, StrayRequestsGetTheHeadOnlyPageAndTheRedirectStillArrives) {
    auto bound = Loopback::bind(kQuick);
    ASSERT_TRUE(bound);
    Loopback listener = std::move(*bound);
    const std::uint16_t port = listener.port();
    EXPECT_EQ(loopback_redirect_uri(port), "http://127.0.0.1:" + std::to_string(port));

    // One wait spans all the requests below: the strays are answered inside it, and only the
    // redirect at the end makes it return.
    auto waited = std::async(std::launch::async, [&] { return listener.wait(fresh_stop_flag()); });
    const std::string head_only = answered(head_only_page());
    EXPECT_EQ(get(port, "/favicon.ico"), head_only);
    // A state without a code or an error does not count as a redirect.
    EXPECT_EQ(get(port, "/?state=x"), head_only);
    // The query holds a code, but a POST does not count as the redirect.
    EXPECT_EQ(send_raw(port, "POST /?code=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"), head_only);
    // The target lacks its leading slash, so its code is ignored too.
    EXPECT_EQ(send_raw(port, "GET ?code=1 HTTP/1.1\r\n\r\n"), head_only);
    // The code sits behind 20,000 other bytes. A line this long is answered as a stray, not
    // searched for its code.
    EXPECT_EQ(send_raw(port, "GET /?" + std::string(20'000, 'a') + "&code=1 HTTP/1.1\r\n\r\n"),
              head_only);
    {
        // A client that sends nothing is cut off after the read time-out.
        const int silent = connect_to(port);
        // Reads until the listener closes the connection, which kQuick's 300 ms read time brings
        // about.
        EXPECT_EQ(read_all(silent), head_only);
        close(silent);
    }
    // On its own thread because the request stays open until the Callback is finished or dropped,
    // which happens further down.
    auto page =
        std::async(std::launch::async, [&] { return get(port, "/cb?code=a%20b&state=s&code=2"); });
    {
        // The inner scope matters: the browser's answer goes out when `result` is destroyed at its
        // end. Waiting for the page inside the scope would block, as the Callback would still be
        // alive.
        auto result = waited.get();
        ASSERT_TRUE(result);
        ASSERT_TRUE(std::holds_alternative<Callback>(*result));
        // The values are decoded, so a%20b becomes "a b". Order and the repeated code are kept,
        // which a map would lose, and the path /cb is accepted as well as the root.
        EXPECT_EQ(std::get<Callback>(*result).params(),
                  (QueryPairs{{"code", "a b"}, {"state", "s"}, {"code", "2"}}));
    }
    // Dropped unanswered: the tab is told to go back to the app.
    EXPECT_EQ(page.get(), answered(finish_in_app_page()));
}

TEST(Loopback, CallbackAnswersOnceAndWaitForOursSkipsOthers) {
    auto bound = Loopback::bind(kQuick);
    ASSERT_TRUE(bound);
    Loopback listener = std::move(*bound);
    const std::uint16_t port = listener.port();
    auto waited = std::async(std::launch::async, [&]() -> AuthResult<QueryPairs> {
        auto got = QV_TRY(listener.wait_for_ours(fresh_stop_flag(), [](const QueryPairs& p) {
            return param(p, "state") == std::optional<std::string>("ok");
        }));
        // If the wait ended as stopped or timed out, std::get throws here, and the exception
        // surfaces at waited.get() in the test.
        auto& callback = std::get<Callback>(got);
        QueryPairs params = callback.params();
        callback.finish(Ending::SignedIn);
        return params;
    });
    // This redirect has a code but the wrong state, and the next an error with no state. Both fail
    // the predicate, so they are told that signing in did not finish while the same wait goes on.
    EXPECT_EQ(get(port, "/?code=1&state=other"), answered(ending_page(Ending::NotFinished)));
    EXPECT_EQ(get(port, "/?error=access_denied"), answered(ending_page(Ending::NotFinished)));
    // Returns only after the other thread has called finish, since that sends this page.
    EXPECT_EQ(get(port, "/?code=1&state=ok"), answered(ending_page(Ending::SignedIn)));
    auto params = waited.get();
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, (QueryPairs{{"code", "1"}, {"state", "ok"}}));
}

TEST(Loopback, StopAndDeadline) {
    auto bound = Loopback::bind(kQuick);
    ASSERT_TRUE(bound);
    StopFlag stop = fresh_stop_flag();
    auto waited = std::async(std::launch::async, [&] { return bound->wait(stop); });
    // Gives the wait time to start blocking, so that the flag has to interrupt it instead of being
    // seen on entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop->store(true);
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    auto stopped = waited.get();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(std::holds_alternative<Stopped>(*stopped));

    // The three times are lifetime, read time and poll time. A lifetime of zero is over at once,
    // so the wait ends without a client.
    auto short_lived = Loopback::bind({std::chrono::milliseconds(0), std::chrono::milliseconds(300),
                                       std::chrono::milliseconds(20)});
    ASSERT_TRUE(short_lived);
    auto timed_out = short_lived->wait(fresh_stop_flag());
    ASSERT_TRUE(timed_out);
    EXPECT_TRUE(std::holds_alternative<TimedOut>(*timed_out));
}

// The listener's own times: a request line has 5 s in all, however its
// bytes are spread, so twenty silent clients and one sending a byte every
// 4 s leave the browser's redirect answered well within a 20 s lifetime.
TEST(Loopback, TheRedirectIsServedBesideIdleAndTricklingClients) {
    auto bound = Loopback::bind({std::chrono::milliseconds(20'000), std::chrono::milliseconds(5'000),
                                 std::chrono::milliseconds(120)});
    ASSERT_TRUE(bound);
    Loopback listener = std::move(*bound);
    const std::uint16_t port = listener.port();
    const auto started = std::chrono::steady_clock::now();
    auto waited = std::async(std::launch::async, [&] { return listener.wait(fresh_stop_flag()); });
    // More than the listen queue holds, so they connect once the wait runs.
    SlowClients slow(port, 20, std::chrono::milliseconds(4'000));
    // This request joins behind 21 connections that have not sent a full line, so it is answered
    // in time only if they do not hold up the others.
    auto page = std::async(std::launch::async, [&] { return get(port, "/?code=real&state=s"); });
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    auto result = waited.get();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<Callback>(*result)) << "the lifetime ran out first";
    // A reference into `result`, which therefore has to outlive the call to finish.
    auto& callback = std::get<Callback>(*result);
    EXPECT_EQ(param(callback.params(), "code"), std::optional<std::string>("real"));
    callback.finish(Ending::SignedIn);
    ASSERT_EQ(page.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(page.get(), answered(ending_page(Ending::SignedIn)));
    std::cout << "redirect answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
}

// A stop, or the end of the lifetime, ends the wait while a client is still
// trickling its request line.
TEST(Loopback, StopAndLifetimeEndTheWaitWhileAClientTrickles) {
    struct Case {
        const char* name;
        std::chrono::milliseconds lifetime;
        bool stop;
    };
    // The first case has a lifetime of 60 s, so only the flag can end it soon. The second never
    // raises the flag, so its 1.5 s lifetime has to.
    for (const Case& c : {Case{"stopped", std::chrono::milliseconds(60'000), true},
                          Case{"lifetime over", std::chrono::milliseconds(1'500), false}}) {
        SCOPED_TRACE(c.name);
        // The read time is 60 s, so the limit on a single request line cannot be what ends either
        // wait.
        auto bound = Loopback::bind(
            {c.lifetime, std::chrono::milliseconds(60'000), std::chrono::milliseconds(120)});
        ASSERT_TRUE(bound);
        Loopback listener = std::move(*bound);
        SlowClients slow(listener.port(), 3, std::chrono::milliseconds(500));
        StopFlag stop = fresh_stop_flag();
        // The first byte leaves at once and the third about 1 s later. That falls inside the
        // shorter lifetime of 1.5 s, and well before the 26-byte line is complete.
        auto waited = std::async(std::launch::async, [&] { return listener.wait(stop); });
        // Stopped once the listener has been reading the slow line a while.
        ASSERT_TRUE(quorvane::testing::eventually([&] { return slow.sent() >= 3; }));
        if (c.stop) stop->store(true);
        ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
        auto result = waited.get();
        ASSERT_TRUE(result);
        if (c.stop)
            EXPECT_TRUE(std::holds_alternative<Stopped>(*result));
        else
            EXPECT_TRUE(std::holds_alternative<TimedOut>(*result));
    }
}

// Four threads churning silent connections, 64 clients trickling after
// their line and 20 idle ones: the listener always accepts, drops the oldest
// connection still without its line, and drains answered ones beside the
// wait, so the browser's redirect is answered at once and a stop ends the
// next wait at once. The times are printed; the bounds only give up.
TEST(Loopback, TheRedirectAndAStopGetThroughBesideChurningClients) {
    // The lifetime is 120 s, so a wait that ends early did so for the redirect or the stop, not
    // for its deadline.
    auto bound = Loopback::bind({std::chrono::milliseconds(120'000), std::chrono::milliseconds(5'000),
                                 std::chrono::milliseconds(120)});
    ASSERT_TRUE(bound);
    Loopback listener = std::move(*bound);
    const std::uint16_t port = listener.port();
    auto waited = std::async(std::launch::async, [&] { return listener.wait(fresh_stop_flag()); });
    // These clients ask for the icon, which is answered as a stray. Their further bytes then keep
    // the listener draining connections it has already answered.
    TricklingAfterTheLine trickling(port, 64, std::chrono::milliseconds(50));
    ASSERT_EQ(trickling.connected(), 64u);
    SlowClients idle(port, 20, std::chrono::milliseconds(4'000));
    ChurningClients churn(port, 4, 32);
    // Holds the redirect back until the churn is well under way, so that it does not arrive at a
    // quiet listener.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return churn.opened() >= 2'000; }));

    const auto redirect_sent = std::chrono::steady_clock::now();
    auto page = std::async(std::launch::async, [&] { return get(port, "/?code=real&state=s"); });
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    auto result = waited.get();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<Callback>(*result));
    auto& callback = std::get<Callback>(*result);
    EXPECT_EQ(param(callback.params(), "code"), std::optional<std::string>("real"));
    callback.finish(Ending::SignedIn);
    ASSERT_EQ(page.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(page.get(), answered(ending_page(Ending::SignedIn)));
    std::cout << "redirect answered after " << ms_since(redirect_sent) << " ms beside "
              << churn.opened() << " churned connections\n";

    // The same listener is waited on a second time after handing over a Callback, with the other
    // clients still running.
    StopFlag stop = fresh_stop_flag();
    auto next = std::async(std::launch::async, [&] { return listener.wait(stop); });
    // The count never goes back, so the start of the second wait is marked here. The 1,000 further
    // connections then show that the churn went on during it.
    const long before = churn.opened();
    ASSERT_TRUE(quorvane::testing::eventually([&] { return churn.opened() >= before + 1'000; }));
    const auto stopped_at = std::chrono::steady_clock::now();
    stop->store(true);
    ASSERT_EQ(next.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    auto stopped = next.get();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(std::holds_alternative<Stopped>(*stopped));
    std::cout << "stop ended the wait after " << ms_since(stopped_at) << " ms\n";
}

}  // namespace
