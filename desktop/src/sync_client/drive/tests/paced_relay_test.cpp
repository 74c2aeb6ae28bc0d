// The drive's relay against the service fake: a push the relay refused
// holds the pushes for the wait asked (or the back-off) without reaching
// the relay, and a size refused as too large is not offered again.
#include <gtest/gtest.h>

#include "sync_client/drive/paced_relay.hpp"
#include "sync_client/relay/tests/relay_fixture.hpp"

namespace quorvane::sync_client::relay::testing {
namespace {

using fake::RelayFault;
using fake::RelayRoute;
using Kind = RelayError::Kind;

// The pace's clock, moved by hand.
std::chrono::steady_clock::time_point steady_now{std::chrono::hours(1)};

wire::SealedOp op_of(std::uint8_t n) {
    wire::SealedOp op;
    op.body.assign(100, n);
    op.idem.fill(n);
    return op;
}

class PacedRelayTest : public RelayTest {
protected:
    void SetUp() override {
        RelayTest::SetUp();
        steady_now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        http = std::make_unique<RelayHttp>(client().without_retries());
        paced = std::make_unique<PacedRelay>(*http, pace, [] { return steady_now; }, [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));
        });
        auto registered = http->register_device(std::vector<std::uint8_t>{7});
        ASSERT_TRUE(registered);
        device = *registered;
    }
    PushPace pace;
    std::unique_ptr<RelayHttp> http;
    std::unique_ptr<PacedRelay> paced;
    wire::RelayDeviceId device;

    RelayResult<std::uint64_t> push(std::uint8_t first, std::uint8_t count) {
        std::vector<wire::SealedOp> ops;
        for (std::uint8_t n = first; n < first + count; ++n) ops.push_back(op_of(n));
        return paced->push(wire::PushRequest{device, std::move(ops), {}});
    }
};

TEST_F(PacedRelayTest, a_refused_push_holds_the_next_for_the_wait_asked_and_the_back_off_after) {
    relay().fault(RelayRoute::Push, RelayFault::status_of(429, "7").every_call());
    EXPECT_EQ(push(1, 1).error(), RelayError::rate_limited(7));
    EXPECT_EQ(pace.held_for(steady_now), std::chrono::milliseconds(7'000)) << "longer than the back-off's 5 s";
    // Held: answered the relay's refusal without asking it again.
    steady_now += std::chrono::milliseconds(6'999);
    EXPECT_EQ(push(1, 1).error(), RelayError::rate_limited(7));
    EXPECT_EQ(relay().calls(RelayRoute::Push), 1u);

    // The wait over, the relay is asked; a 503 with no wait asked holds for
    // the back-off, then the relay takes the push and the pace is lifted.
    steady_now += std::chrono::milliseconds(1);
    relay().clear_faults();
    relay().fault(RelayRoute::Push, RelayFault::status_of(503));
    EXPECT_EQ(push(1, 1).error().kind, Kind::Unavailable);
    EXPECT_EQ(relay().calls(RelayRoute::Push), 2u);
    const auto held = pace.held_for(steady_now);
    ASSERT_TRUE(held);
    EXPECT_GE(*held, std::chrono::milliseconds(5'000));
    steady_now += *held;
    EXPECT_TRUE(push(1, 1));
    EXPECT_FALSE(pace.holding(steady_now));
    EXPECT_EQ(pace.streak_of(Kind::Unavailable), 0u);
}

TEST_F(PacedRelayTest, the_same_refusal_again_waits_longer_and_a_date_is_kept) {
    // 2025-06-15T15:06:40Z is the wall clock: a date 40 s on.
    relay().fault(RelayRoute::Push, RelayFault::status_of(429, "Sun, 15 Jun 2025 15:07:20 GMT"));
    EXPECT_EQ(push(1, 1).error(), RelayError::rate_limited(40));
    EXPECT_EQ(pace.held_for(steady_now), std::chrono::milliseconds(40'000));
    // Refusals of one kind in a row widen the back-off's window.
    for (std::uint32_t streak = 1; streak < 4; ++streak) {
        steady_now += *pace.held_for(steady_now);
        relay().fault(RelayRoute::Push, RelayFault::status_of(429));
        EXPECT_EQ(push(1, 1).error().kind, Kind::RateLimited);
        EXPECT_EQ(pace.streak_of(Kind::RateLimited), streak + 1);
    }
    EXPECT_EQ(relay().calls(RelayRoute::Push), 4u);
}

TEST_F(PacedRelayTest, a_size_refused_as_too_large_is_not_offered_again_until_the_outbox_is_empty) {
    auto limits = relay().model().limits(account());
    limits.push_byte_limit = 250;  // two ops of 100 bytes fit, three do not
    relay().set_limits(account(), limits);
    EXPECT_EQ(push(1, 4).error().kind, Kind::TooLarge);
    EXPECT_EQ(relay().calls(RelayRoute::Push), 1u);
    EXPECT_FALSE(pace.holding(steady_now)) << "a batch halves at once";
    EXPECT_EQ(push(1, 4).error().kind, Kind::TooLarge);
    EXPECT_EQ(push(1, 5).error().kind, Kind::TooLarge);
    EXPECT_EQ(relay().calls(RelayRoute::Push), 1u) << "known too large: not asked";
    EXPECT_TRUE(push(1, 2));
    EXPECT_EQ(push(3, 3).error().kind, Kind::TooLarge);
    EXPECT_EQ(relay().calls(RelayRoute::Push), 3u);
    EXPECT_TRUE(pace.too_large(3));
    pace.drained();
    EXPECT_FALSE(pace.too_large(3));

    // One op refused alone holds the pushes, and is still sent alone after.
    limits.push_byte_limit = 50;
    relay().set_limits(account(), limits);
    EXPECT_EQ(push(9, 1).error().kind, Kind::TooLarge);
    const auto held = pace.held_for(steady_now);
    ASSERT_TRUE(held);
    steady_now += *held;
    EXPECT_EQ(push(9, 1).error().kind, Kind::TooLarge);
    EXPECT_EQ(relay().calls(RelayRoute::Push), 5u);
}

}  // namespace
}  // namespace quorvane::sync_client::relay::testing
