// The application's host: the route fingerprint through sockets that send
// nothing, the drive loop reached through the sync state, and wakes of the
// machine heard from the session.
#include <gtest/gtest.h>

#include "shell/headless/scripted_session_events.hpp"
#include "sync_client/live/app_live.hpp"
#include "sync_client/live/local_route.hpp"
#include "sync_client/live/tests/fake_session_client.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync {
namespace {

TEST(LocalRoute, the_source_address_toward_a_remote_is_found_without_sending) {
    // The answer is the address alone, without the port of either argument.
    EXPECT_EQ(live::local_route::out("0.0.0.0:0", "127.0.0.1:9"), "127.0.0.1");
    EXPECT_EQ(live::local_route::out("127.0.0.1:0", "127.0.0.1:9"), "127.0.0.1");
    // A machine without IPv6 gives no route here, and the check is then skipped.
    if (const auto v6 = live::local_route::out("[::]:0", "[::1]:9")) {
        EXPECT_EQ(*v6, "::1");
    }
    const char* refused[][2] = {
        {"0.0.0.0:0", "[::1]:9"},        // families apart
        {"0.0.0.0:0", "localhost:9"},    // nothing is looked up
        {"nonsense", "127.0.0.1:9"},
        {"0.0.0.0:0", "127.0.0.1"},
        {"192.0.2.77:0", "127.0.0.1:9"},  // not an address of this machine
    };
    for (const auto& pair : refused) EXPECT_EQ(live::local_route::out(pair[0], pair[1]), std::nullopt) << pair[0];
    // Equal routes give equal texts; the text is only ever compared.
    EXPECT_EQ(live::local_route::fingerprint(), live::local_route::fingerprint());
}

TEST(AppLiveHost, reaches_the_drive_loop_through_the_sync_state) {
    auto sync = std::make_shared<DriveSeam>();
    std::size_t clients_asked = 0;
    // A factory that yields no client makes `open` report a failure; the count shows it was asked
    // once for that open.
    AppLive host(
        [&]() -> std::unique_ptr<live::LiveClient> {
            ++clients_asked;
            return nullptr;
        },
        sync);
    struct NoBody final : live::StreamBody {
        void opened() override {}
        bool bytes(std::string_view) override { return true; }
    } body;
    std::atomic<bool> stop{false};
    EXPECT_EQ(host.open(live::Target{"d", 1}, body, stop).kind, live::LiveOpen::Kind::Failed);
    EXPECT_EQ(clients_asked, 1u);

    host.ring();
    EXPECT_EQ(sync->nudges(), 1u);
    bool ran = false;
    // `ran` is read right after the call, so the change has to run before `under_wake` returns.
    host.under_wake([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(host.route(), live::local_route::fingerprint());
    const double spread = host.random();
    EXPECT_GE(spread, 0.0);
    EXPECT_LT(spread, 1.0);
    // The spread is the part of the time below one millisecond, as a fraction of it: 3,123,456,789
    // ns leaves 456,789 ns, which is 0.456789. A whole second before the epoch leaves nothing,
    // hence 0.0 and no negative value.
    EXPECT_DOUBLE_EQ(live::spread_of(live::Wall{} + std::chrono::nanoseconds(3'123'456'789)), 0.456789);
    EXPECT_DOUBLE_EQ(live::spread_of(live::Wall{} - std::chrono::seconds(1)), 0.0);
}

TEST(AppLiveHost, a_wake_of_the_machine_reaches_the_stream_while_it_lives) {
    shell::headless::ScriptedSessionEvents events;
    auto live = std::make_shared<live::Live>();
    restart_on_wake(events, live);
    // The supervisor's wait ends when this counter moves, so a wake must raise it while a lock of
    // the session must not.
    const std::uint64_t before = live->changes();
    events.change(shell::SessionChange::Locked);
    EXPECT_EQ(live->changes(), before);
    events.change(shell::SessionChange::Woke);
    EXPECT_EQ(live->changes(), before + 1);
    // The subscription outlives the test's pointer to the stream, so a later wake must still be
    // delivered without it.
    live.reset();
    EXPECT_TRUE(events.change(shell::SessionChange::Woke));
}

TEST(AppLiveHost, the_started_stream_nudges_the_drive_loop_on_each_push) {
    quorvane::testing::ServiceFake service;
    shell::headless::HeadlessPlatform platform;
    // Heartbeats keep arriving during the test, yet the exact nudge counts below hold, because the
    // reader rings for the connected line and changed events, not for other lines.
    service.live().heartbeat_every(std::chrono::milliseconds(20));
    const live::testing::FakeDevice device = live::testing::sign_in_device(service, platform, "dev-b");
    auto sync = std::make_shared<DriveSeam>();
    auto host = std::make_shared<AppLive>(
        [base = service.base(), device]() -> std::unique_ptr<live::LiveClient> {
            return std::make_unique<live::testing::FakeSessionClient>(base, device.token, 9, *device.binding);
        },
        sync);
    auto live = std::make_shared<live::Live>();
    ASSERT_TRUE(start_live(live, host));
    live->want(live::Target{"dev-b", 9});

    // The first nudge comes from connecting, before any change is announced.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return sync->nudges() == 1; }));
    // Needs no polling: the reader sets the mark before it rings, so a nudge already seen implies
    // the stream is marked up.
    EXPECT_TRUE(live->marks().up);
    service.live().changed(live::testing::kAccount, "dev-a");
    ASSERT_TRUE(quorvane::testing::eventually([&] { return sync->nudges() == 2; }));

    // Retired, the supervisor stops its reader, whose exchange lets go.
    live->retire();
    // The mark falls when the supervisor stops its reader, without waiting for the reader's
    // detached thread; the open stream may therefore close later and is polled for separately.
    EXPECT_TRUE(quorvane::testing::eventually([&] { return !live->marks().up; }));
    ASSERT_TRUE(quorvane::testing::eventually([&] { return service.live().open_streams() == 0; }));
}

}  // namespace
}  // namespace quorvane::sync
