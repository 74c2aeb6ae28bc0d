// The whole stream against the service fake on loopback: supervisors on
// their own threads, readers over the real request, the relay's pushes and
// hang-ups; and, on clocks the test moves, silence and heartbeats as the
// fake sends them.
#include <gtest/gtest.h>

#include <thread>

#include "sync_client/live/supervisor.hpp"
#include "sync_client/live/tests/fake_live_host.hpp"
#include "sync_client/live/tests/fake_session_client.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync::live {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::eventually;
using testing::FakeSessionClient;

// Real time, the real request, and a drive loop that only counts.
class LoopbackHost final : public RealTimeHost {
public:
    explicit LoopbackHost(std::shared_ptr<FakeSessionClient> client) : client_(std::move(client)) {}
    LiveOpen open(const Target& target, StreamBody& body, const std::atomic<bool>& stop) override {
        ++opening;
        const LiveOpen opened = open_on(*client_, target, body, &stop);
        --opening;
        return opened;
    }
    void ring() override { ++rings; }
    void under_wake(const std::function<void()>& change) override {
        std::lock_guard lock(wake_);
        change();
    }
    std::optional<std::string> route() override { return "127.0.0.1 -"; }

    std::atomic<int> rings{0};
    std::atomic<int> opening{0};

private:
    std::shared_ptr<FakeSessionClient> client_;
    std::mutex wake_;
};

// One device's stream, supervised on a thread of its own.
struct Device {
    std::shared_ptr<Live> live = std::make_shared<Live>();
    std::shared_ptr<LoopbackHost> host;
    std::thread thread;

    Device(quorvane::testing::ServiceFake& service, shell::headless::HeadlessPlatform& platform,
           const std::string& name, LiveTimings timings = {}) {
        testing::FakeDevice signed_in = testing::sign_in_device(service, platform, name);
        host = std::make_shared<LoopbackHost>(
            std::make_shared<FakeSessionClient>(service.base(), signed_in.token, 3, *signed_in.binding));
        thread = std::thread([live = live, host = host, timings] { Live::supervise(live, host, timings); });
        live->want(Target{name, 3});
    }
    ~Device() {
        live->retire();
        thread.join();
        // The stopped reader's exchange is cancelled: it lets go of the fake.
        EXPECT_TRUE(eventually([&] { return host->opening.load() == 0; }));
    }
    bool up() const { return live->marks().up; }
};

TEST(LiveLoopback, a_push_by_one_device_rings_the_others_only) {
    quorvane::testing::ServiceFake service;
    shell::headless::HeadlessPlatform platform;
    Device a(service, platform, "dev-a");
    Device b(service, platform, "dev-b");
    // Once on connecting, just after the up mark.
    ASSERT_TRUE(eventually([&] { return a.host->rings.load() == 1 && b.host->rings.load() == 1; }));
    ASSERT_TRUE(a.up() && b.up());

    service.live().changed(testing::kAccount, "dev-a");
    EXPECT_EQ(service.live().rings_sent(testing::kAccount, "dev-a"), 0u);
    EXPECT_EQ(service.live().rings_sent(testing::kAccount, "dev-b"), 1u);
    ASSERT_TRUE(eventually([&] { return b.host->rings.load() == 2; }));

    service.live().changed("another-account", "dev-x");
    service.live().changed(testing::kAccount, "dev-b");
    ASSERT_TRUE(eventually([&] { return a.host->rings.load() == 2; }));
    EXPECT_EQ(b.host->rings.load(), 2);
}

TEST(LiveLoopback, a_relay_that_hangs_up_is_reconnected_after_a_back_off) {
    quorvane::testing::ServiceFake service;
    shell::headless::HeadlessPlatform platform;
    LiveTimings quick;
    quick.backoff_floor = 0s;
    quick.backoff_unit = 1s;
    quick.backoff_cap = 1s;
    Device a(service, platform, "dev-a", quick);
    ASSERT_TRUE(eventually([&] { return a.up(); }));

    ASSERT_TRUE(eventually([&] { return a.host->rings.load() == 1; }));

    // The down mark between the two streams may be too short to see here;
    // the stepped tests follow it.
    service.live().hang_up();
    // The ring on connecting follows the up mark.
    ASSERT_TRUE(eventually([&] { return a.host->rings.load() == 2; }));
    EXPECT_TRUE(a.up());
    EXPECT_EQ(service.live().streams_opened(), 2u);
}

// Stepped turns on moved clocks, with the request and the stream real.
class LiveSilence : public ::testing::Test {
protected:
    quorvane::testing::ServiceFake service;
    shell::headless::HeadlessPlatform platform;
    testing::FakeDevice device = testing::sign_in_device(service, platform, "dev-a");
    std::shared_ptr<FakeSessionClient> client =
        std::make_shared<FakeSessionClient>(service.base(), device.token, 3, *device.binding);
    std::shared_ptr<Live> live = std::make_shared<Live>();
    std::shared_ptr<testing::FakeLiveHost> host = std::make_shared<testing::FakeLiveHost>();
    Supervisor supervisor{live, host, LiveTimings{}};

    void SetUp() override {
        for (int i = 0; i < 2; ++i)
            host->script([c = client](const Target& t, StreamBody& body, const std::atomic<bool>& stop) {
                return open_on(*c, t, body, &stop);
            });
    }
    void TearDown() override {
        supervisor.let_go();
        EXPECT_TRUE(eventually([&] { return !supervisor.reader() || supervisor.reader()->finished(); }));
    }
    std::uint64_t wall_ms() {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(host->wall().time_since_epoch()).count());
    }
    void connect() {
        supervisor.turn();
        ASSERT_NE(supervisor.reader(), nullptr);
        ASSERT_TRUE(eventually([&] { return supervisor.reader()->connected_at().has_value(); }));
    }
};

TEST_F(LiveSilence, a_silent_stream_is_reopened_and_heartbeats_keep_one_open) {
    service.live().heartbeat_every(1h);
    live->want(Target{"dev-a", 3});
    connect();
    const auto silent = supervisor.reader();
    for (int i = 0; i < 13; ++i) {  // 65 s
        host->advance(5s);
        supervisor.turn();
    }
    EXPECT_EQ(supervisor.reader(), silent);
    host->advance(1s);
    supervisor.turn();
    EXPECT_TRUE(silent->stopping());
    // The stop cancels its exchange at once.
    ASSERT_TRUE(eventually([&] { return silent->finished(); }));

    service.live().heartbeat_every(20ms);
    for (int turns = 0; turns < 100 && !supervisor.reader(); ++turns) {
        host->advance(5s);
        supervisor.turn();
    }
    ASSERT_NE(supervisor.reader(), nullptr);
    const auto kept = supervisor.reader();
    ASSERT_TRUE(eventually([&] { return kept->connected_at().has_value(); }));
    for (int i = 0; i < 40; ++i) {  // 200 s, a heartbeat heard after each step
        host->advance(5s);
        ASSERT_TRUE(eventually([&] { return kept->last_heard_ms() == wall_ms(); }));
        supervisor.turn();
    }
    EXPECT_EQ(supervisor.reader(), kept);
    EXPECT_FALSE(kept->stopping());
    EXPECT_EQ(service.live().streams_opened(), 2u);
}

}  // namespace
}  // namespace quorvane::sync::live
