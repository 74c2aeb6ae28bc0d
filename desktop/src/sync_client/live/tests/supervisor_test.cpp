// The supervisor, turned by the test on clocks it moves: when readers start,
// how each end plans the next start, and what stops a stream early (a new
// target, silence, a route change, a sleep of the machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "sync_client/live/supervisor.hpp"
#include "sync_client/live/tests/fake_live_host.hpp"

namespace quorvane::sync::live {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::eventually;
using testing::FakeLiveHost;
using testing::FedStream;

// Turns a Supervisor by hand while its readers run on threads of their own. The clocks move only
// when a test advances them, but what a reader does takes real time, so tests wait for it with
// eventually() before the next turn. The usual path is: queue what the next open will meet, let a
// turn start the reader, wait for it to connect or finish, then turn again so that the supervisor
// sees it and plans. An answer must be queued before the turn that may start its reader, since the
// open follows at once on the other thread.
class SupervisorTest : public ::testing::Test {
protected:
    std::shared_ptr<Live> live = std::make_shared<Live>();
    std::shared_ptr<FakeLiveHost> host = std::make_shared<FakeLiveHost>();
    Supervisor supervisor{live, host, LiveTimings{}};
    const Target target{"dev-1", 7};
    std::vector<std::shared_ptr<FedStream>> streams;

    void TearDown() override {
        // Letting go stops the current reader, but a stream that does not honour the stop ends
        // only when it is closed, so each stream handed out is closed as well.
        supervisor.let_go();
        for (const auto& s : streams) s->close();
    }

    // As the running supervisor does: a turn at least every 5 s, so that no
    // step of the wall clock looks like a sleep.
    void run_for(std::chrono::seconds span, const std::shared_ptr<FedStream>& keep_alive = nullptr,
                 std::chrono::seconds every = 30s) {
        // Counts from the start of each call, not from the last line the stream was fed before it.
        std::chrono::seconds since_line{0};
        for (std::chrono::seconds done{0}; done < span;) {
            // The last step is cut to what is left, so the clocks move by exactly the span: 134 s
            // is 26 steps of 5 s and one of 4 s. Tests of a limit to the second rely on this.
            const auto step = std::min<std::chrono::seconds>(5s, span - done);
            host->advance(step);
            done += step;
            since_line += step;
            if (keep_alive && since_line >= every) {
                // The line is fed and taken in before the turn, so the supervisor judges silence
                // with it already heard.
                heard(keep_alive, ": heartbeat\n");
                since_line = 0s;
            }
            supervisor.turn();
        }
    }
    void heard(const std::shared_ptr<FedStream>& stream, const std::string& line) {
        stream->feed(line);
        // The reader takes lines on its own thread; going on before it has done so could move the
        // clock first and give the line a later time.
        ASSERT_TRUE(eventually([&] { return stream->drained(); }));
    }
    std::shared_ptr<FedStream> scripted_stream(bool honours_stop = true) {
        // Kept here for TearDown, which closes them all.
        streams.push_back(host->script_stream(honours_stop));
        return streams.back();
    }
    // Starts a reader on a stream and lets it connect.
    std::shared_ptr<FedStream> connect() {
        auto stream = scripted_stream();
        live->want(target);
        supervisor.turn();
        EXPECT_NE(supervisor.reader(), nullptr);
        heard(stream, ": connected\n");
        EXPECT_TRUE(eventually([&] { return supervisor.reader() && supervisor.reader()->connected_at(); }));
        return stream;
    }
    // Turns, 5 s of the clocks at most apart, until a reader runs.
    void run_until_started() {
        for (int turns = 0; turns < 1000 && !supervisor.reader(); ++turns) {
            // At least 1 ms, so that an overdue start, whose wait is negative, never moves the
            // clocks back; at most 5 s, so that no step looks like a sleep.
            host->advance(std::clamp<std::chrono::milliseconds>(start_in(), 1ms, 5s));
            supervisor.turn();
        }
        ASSERT_NE(supervisor.reader(), nullptr);
    }
    void await_end() {
        ASSERT_TRUE(eventually([&] { return supervisor.reader() && supervisor.reader()->finished(); }));
    }
    // Negative once the planned start has passed.
    std::chrono::milliseconds start_in() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(supervisor.next_start() - host->now());
    }
};

TEST_F(SupervisorTest, a_wanted_target_starts_a_reader_at_once_and_an_equal_want_changes_nothing) {
    // With nothing wanted there is nothing to time, so the wait has no end of its own and lasts
    // until a change.
    EXPECT_EQ(supervisor.wait_until(host->now(), false), std::nullopt);
    auto stream = connect();
    EXPECT_EQ(host->opens(), 1u);
    EXPECT_TRUE(live->marks().up);
    EXPECT_EQ(host->rings.load(), 1);
    EXPECT_EQ(live->idle_wait_ends(host->now()), host->now() + 300s);

    const auto reader = supervisor.reader();
    const std::uint64_t changes = live->changes();
    live->want(target);
    EXPECT_EQ(live->changes(), changes);
    run_for(20s);
    EXPECT_EQ(supervisor.reader(), reader);
    EXPECT_FALSE(reader->stopping());
    // While a stream runs the supervisor looks again after 5 s, to notice silence, a sleep or a
    // new route.
    EXPECT_EQ(supervisor.wait_until(host->now(), true), host->now() + 5s);

    heard(stream, "event: changed\n");
    EXPECT_EQ(host->rings.load(), 2);
}

TEST_F(SupervisorTest, wanting_nothing_stops_the_stream_and_shortens_the_idle_wait) {
    connect();
    const auto reader = supervisor.reader();
    live->want(std::nullopt);
    supervisor.turn();
    EXPECT_TRUE(reader->stopping());
    // The stopped reader is let go in the same turn, without waiting for its thread to finish.
    EXPECT_EQ(supervisor.reader(), nullptr);
    const WaitMarks marks = live->marks();
    EXPECT_FALSE(marks.up);
    // No reconnect is planned when nothing is wanted, so the idle wait falls back to its 60 s.
    EXPECT_EQ(marks.next_reconnect, std::nullopt);
    EXPECT_EQ(live->idle_wait_ends(host->now()), host->now() + 60s);
    EXPECT_EQ(supervisor.wait_until(host->now(), false), std::nullopt);
}

struct EndCase {
    const char* name;
    std::function<void(FakeLiveHost&)> script;
    // What the host's random source answers, from 0 to just below 1; it sets the share of the
    // jitter that is added.
    double random;
    std::chrono::milliseconds starts_in;
    // True for the ends that a quick retry would not mend: no route and a refusal.
    bool long_wait;
    int rings;
};

class SupervisorEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(SupervisorEnds, each_end_plans_the_next_start) {
    const EndCase& c = GetParam();
    auto live = std::make_shared<Live>();
    auto host = std::make_shared<FakeLiveHost>();
    host->set_random(c.random);
    c.script(*host);
    Supervisor supervisor(live, host, LiveTimings{});
    live->want(Target{"dev-1", 7});
    supervisor.turn();
    ASSERT_TRUE(eventually([&] { return supervisor.reader() && supervisor.reader()->finished(); }));
    // The first turn started the reader; this one finds it finished, drops it and plans the next
    // start.
    supervisor.turn();
    EXPECT_EQ(supervisor.reader(), nullptr);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(supervisor.next_start() - host->now()), c.starts_in);
    EXPECT_EQ(supervisor.long_wait(), c.long_wait);
    EXPECT_EQ(host->rings.load(), c.rings);
    EXPECT_FALSE(live->marks().up);
    // A long wait is waited whole; any other at most 5 s a turn.
    const auto until = supervisor.wait_until(host->now(), true);
    EXPECT_EQ(*until, c.long_wait ? supervisor.next_start() : std::min(supervisor.next_start(), host->now() + 5s));
}

void fail(FakeLiveHost& h) { h.script_failure(); }

// A back-off is 1 s plus a random share of 60 s: 0.5 gives 31 s, 0.0 gives 1 s. A throttle of 120
// s gets up to 30 s more, so 0.5 gives 135 s, and 0.999999 gives 149.99997 s, cut to 149,999 ms.
// 7200 s asked for is capped at 3600 s. No route waits 3600 s plus a share of 900 s, hence 4050 s
// at 0.5. Only the refusal rings the drive loop.
INSTANTIATE_TEST_SUITE_P(
    Plans, SupervisorEnds,
    ::testing::Values(
        EndCase{"no_answer_backs_off", fail, 0.5, 31'000ms, false, 0},
        EndCase{"server_error_backs_off", [](FakeLiveHost& h) { h.script_status(500); }, 0.5, 31'000ms, false, 0},
        EndCase{"unavailable_without_retry_after_backs_off", [](FakeLiveHost& h) { h.script_status(503); }, 0.0,
                1'000ms, false, 0},
        EndCase{"throttled_waits_its_seconds", [](FakeLiveHost& h) { h.script_status(429, 120); }, 0.5, 135'000ms,
                false, 0},
        EndCase{"throttled_at_most_jitter", [](FakeLiveHost& h) { h.script_status(429, 120); }, 0.999999, 149'999ms,
                false, 0},
        EndCase{"throttled_capped_at_an_hour", [](FakeLiveHost& h) { h.script_status(503, 7200); }, 0.0,
                3'600'000ms, false, 0},
        EndCase{"no_route_waits_an_hour_and_more", [](FakeLiveHost& h) { h.script_status(404); }, 0.5, 4'050'000ms,
                true, 0},
        EndCase{"no_route_at_most", [](FakeLiveHost& h) { h.script_status(404); }, 0.999999, 4'499'999ms, true, 0},
        EndCase{"refused_waits_and_rings", [](FakeLiveHost& h) { h.script_status(401); }, 0.5, 1'012'500ms, true,
                1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorTest, back_offs_grow_to_their_cap_and_a_start_waits_until_due) {
    live->want(target);
    // Each is 1 s plus half of a span that doubles from 60 s to 120 s and 240 s and then stops at
    // 300 s: 1 + 150 = 151 s from the fourth on.
    const std::chrono::milliseconds expected[] = {31'000ms, 61'000ms, 121'000ms, 151'000ms, 151'000ms};
    for (const auto want : expected) {
        host->script_failure();
        supervisor.turn();
        await_end();
        supervisor.turn();
        ASSERT_EQ(start_in(), want);
        // Stops one second short of the start, with turns all along, to show that none of them
        // starts a reader early.
        run_for(std::chrono::duration_cast<std::chrono::seconds>(want) - 1s);
        EXPECT_EQ(supervisor.reader(), nullptr) << "started early";
        // The last second passes without a turn, so the reader starts in the next round, after
        // that round's failure is queued.
        host->advance(1s);
    }
    EXPECT_EQ(supervisor.backoffs(), 5u);
}

TEST_F(SupervisorTest, a_throttled_start_comes_no_sooner_than_asked) {
    host->script_status(429, 120);
    live->want(target);
    supervisor.turn();
    await_end();
    supervisor.turn();
    // The start is due after 120 s plus half of the 30 s of jitter, 135 s in all; these 134 s stay
    // just below it.
    run_for(134s);
    EXPECT_EQ(host->opens(), 1u);
    EXPECT_EQ(supervisor.reader(), nullptr);
    run_for(1s);
    EXPECT_NE(supervisor.reader(), nullptr);
}

TEST_F(SupervisorTest, a_silent_stream_is_dropped_and_a_heartbeat_keeps_it) {
    auto stream = connect();
    const auto reader = supervisor.reader();
    // A comment every 60 s: never silent for more than 65 s.
    run_for(240s, stream, 60s);
    EXPECT_EQ(supervisor.reader(), reader);

    // The last heartbeat came exactly at the end of the 240 s, so this is 65 s of silence, which
    // is still allowed. The one second below goes over it.
    run_for(65s);
    EXPECT_EQ(supervisor.reader(), reader);
    run_for(1s);
    EXPECT_TRUE(reader->stopping());
    EXPECT_EQ(supervisor.reader(), nullptr);
    // The mark names the moment of the drop, although the back-off puts the start itself 31 s
    // later; the two are separate values.
    EXPECT_EQ(live->marks().next_reconnect, host->now());
    EXPECT_FALSE(live->marks().up);
    // Connected longer than a minute: the back-off starts again from the first.
    EXPECT_EQ(start_in(), 31'000ms);
}

TEST_F(SupervisorTest, a_steady_stream_that_broke_resets_the_back_offs) {
    live->want(target);
    for (int i = 0; i < 2; ++i) {
        host->script_failure();
        run_until_started();
        await_end();
        // Without this turn the finished reader would still be held, and run_until_started would
        // take it for a new one.
        supervisor.turn();
    }
    ASSERT_EQ(supervisor.backoffs(), 2u);
    auto stream = scripted_stream();
    run_until_started();
    heard(stream, ": connected\n");
    ASSERT_TRUE(eventually([&] { return supervisor.reader()->connected_at().has_value(); }));
    // Heartbeats every 30 s keep the stream under the limit for silence, so what ends it is the
    // close below.
    run_for(600s, stream);
    stream->close();
    await_end();
    supervisor.turn();
    EXPECT_EQ(supervisor.backoffs(), 1u);  // reset, then the one back-off after this end
    EXPECT_EQ(start_in(), 31'000ms);
    // The mark stands 1 s before the planned start. The idle wait follows the mark but is never
    // shorter than 60 s while down.
    EXPECT_EQ(live->marks().next_reconnect, host->now() + 30s);
    EXPECT_EQ(live->idle_wait_ends(host->now()), host->now() + 60s);
}

TEST_F(SupervisorTest, a_sleep_restarts_a_stream_not_heard_from_since) {
    connect();
    const auto first = supervisor.reader();
    // Queued before the turn, because a single turn both stops the old reader and starts its
    // successor.
    scripted_stream();
    host->sleep(10min);
    supervisor.turn();
    EXPECT_TRUE(first->stopping());
    EXPECT_EQ(live->marks().next_reconnect, host->now());
    ASSERT_NE(supervisor.reader(), nullptr);
    EXPECT_NE(supervisor.reader(), first);
    EXPECT_TRUE(eventually([&] { return host->opens() == 2; }));
}

TEST_F(SupervisorTest, a_wake_heard_from_the_session_restarts_a_quiet_stream_only) {
    auto stream = connect();
    const auto reader = supervisor.reader();
    run_for(20s);
    // The call only reports the wake; the next turn decides, by how long ago the stream was last
    // heard.
    live->machine_woke();
    supervisor.turn();
    EXPECT_EQ(supervisor.reader(), reader) << "heard within 35 s: kept";

    run_for(20s);  // 40 s since the relay was last heard
    scripted_stream();
    live->machine_woke();
    supervisor.turn();
    EXPECT_TRUE(reader->stopping());
    EXPECT_NE(supervisor.reader(), nullptr);
    EXPECT_NE(supervisor.reader(), reader);
}

TEST_F(SupervisorTest, a_reader_that_never_heard_back_is_restarted_by_a_sleep_not_by_silence) {
    // A relay that took the connection and never answers: nothing is heard.
    host->script([](const Target&, StreamBody&, const std::atomic<bool>& stop) {
        while (!stop.load()) std::this_thread::sleep_for(1ms);  // nobody notifies a stop flag
        // The read ends only through the stop flag, which the restart after the sleep sets.
        return LiveOpen::failed();
    });
    live->want(target);
    supervisor.turn();
    const auto hanging = supervisor.reader();
    ASSERT_NE(hanging, nullptr);
    // Far more than the 65 s of silence that end a connected stream. Silence is measured from the
    // last thing heard, and here there is none.
    run_for(10min);
    EXPECT_EQ(supervisor.reader(), hanging) << "nothing heard, so no stall";
    host->sleep(1min);
    supervisor.turn();
    EXPECT_TRUE(hanging->stopping());
    EXPECT_NE(supervisor.reader(), hanging);
}

TEST_F(SupervisorTest, a_route_change_restarts_the_stream_at_once) {
    connect();
    run_for(10s);
    const auto first = supervisor.reader();
    host->set_route(std::nullopt);  // a route lost is a change too
    scripted_stream();
    host->advance(5s);
    supervisor.turn();
    EXPECT_TRUE(first->stopping());
    // A stream given up for a new route did not fail, so no back-off is counted and the next
    // reader starts in the same turn.
    EXPECT_EQ(supervisor.backoffs(), 0u);
    ASSERT_NE(supervisor.reader(), nullptr);
    EXPECT_NE(supervisor.reader(), first);
    EXPECT_EQ(live->marks().next_reconnect, host->now());
}

TEST_F(SupervisorTest, a_long_wait_is_not_cut_short_by_a_sleep_or_a_route_change) {
    auto stream = connect();
    run_for(10s);
    // The stream ends by itself; its reconnect is answered 404.
    host->script_status(404);
    // The 404 is already queued for the reconnect. This end is transient, so a back-off comes
    // first, and only the second reader's answer brings the long wait.
    stream->close();
    await_end();
    supervisor.turn();
    run_until_started();
    await_end();
    supervisor.turn();
    ASSERT_TRUE(supervisor.long_wait());
    const Instant planned = supervisor.next_start();
    const std::size_t reads = host->route_reads();
    host->sleep(20min);
    host->set_route("10.1.1.1 -");
    run_for(10s);
    // Retrying sooner would not change the answer, so neither the sleep nor the new route may move
    // the planned start.
    EXPECT_EQ(supervisor.next_start(), planned);
    EXPECT_EQ(host->route_reads(), reads) << "no fingerprint during a long wait";
    EXPECT_EQ(supervisor.reader(), nullptr);
}

TEST_F(SupervisorTest, no_reader_starts_while_more_than_three_stopped_ones_still_read) {
    // Readers blocked in reads that notice a stop only at their next line.
    std::vector<std::shared_ptr<FedStream>> blocked;
    for (int i = 0; i < 5; ++i) blocked.push_back(scripted_stream(false));
    for (int i = 0; i < 4; ++i) {
        // Each new target stops the reader before it, which stays blocked and counts as draining.
        // After the four rounds three are draining and one runs; the fifth want makes it four.
        live->want(Target{"dev-" + std::to_string(i), 7});
        supervisor.turn();
        ASSERT_NE(supervisor.reader(), nullptr);
        // Streams are handed out in the order of the opens, so each reader must have opened before
        // the next one starts, or blocked[0] might not belong to the first.
        ASSERT_TRUE(eventually([&, i] { return host->opens() == static_cast<std::size_t>(i + 1); }));
    }
    live->want(Target{"dev-last", 7});
    supervisor.turn();
    EXPECT_EQ(supervisor.draining(), 4u);
    EXPECT_EQ(supervisor.reader(), nullptr);
    // No start time is due here; the supervisor looks again within 5 s to see whether a drained
    // reader has finished.
    EXPECT_EQ(supervisor.wait_until(host->now(), true), host->now() + 5s);

    blocked[0]->close();
    ASSERT_TRUE(eventually([&] {
        // A finished reader is noticed only in a turn, so the turns have to go on while waiting.
        // One end brings the count down to three, which is allowed again.
        supervisor.turn();
        return supervisor.reader() != nullptr;
    }));
    EXPECT_EQ(supervisor.draining(), 3u);
    EXPECT_EQ(supervisor.followed()->device, "dev-last");
}

TEST_F(SupervisorTest, the_wait_ends_on_a_change_and_fails_once_retired) {
    std::atomic<int> woke{0};
    std::thread waiter([&] {
        // wait() returns true when there is something to turn for and false once Live is retired,
        // which ends the loop and the thread.
        while (supervisor.wait()) {
            supervisor.turn();
            ++woke;
        }
    });
    live->want(target);
    EXPECT_TRUE(eventually([&] { return woke.load() >= 1; }));
    live->retire();
    // The supervisor is used by the waiter's thread until here; joining first makes it right to
    // read it below and to let go of it in TearDown.
    waiter.join();
    EXPECT_EQ(supervisor.followed(), target);
}

}  // namespace
}  // namespace quorvane::sync::live
