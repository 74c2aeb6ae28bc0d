/*
 * Pins the hybrid clock that orders writes across devices, and the byte forms of its stamps. A
 * clock value holds milliseconds in its upper 48 bits and a counter in the lower 16, so adding one
 * steps the counter and overflows into the next millisecond. `HlcState` remembers the last value;
 * issuing and observing move it forward from there, or leave it in place at the greatest value.
 * The stamp tests check that a value paired with a device id sorts the same as raw bytes as it
 * does as a stamp.
 */
#include "quorvane_sync/hlc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace quorvane_sync;
using quorvane_storage::domain::Timestamp;

Timestamp at_ms(std::int64_t ms) {
    return Timestamp{std::chrono::milliseconds{ms}};
}

// Dereferences the parse result unchecked, so the text must be a valid UUID.
DeviceId device(const char* text) { return *DeviceId::parse(text); }

const char* const kOwnText = "11111111-1111-1111-1111-111111111111";
const char* const kOtherText = "22222222-2222-2222-2222-222222222222";

constexpr std::uint64_t kNow = 1'700'000'000'000;

TEST(Hlc, IssuedStampsIncreaseWithinAMillisecondAndWhenTheWallClockStepsBack) {
    HlcState clock(device(kOwnText), 0);
    auto first = clock.issue(at_ms(kNow));
    auto second = clock.issue(at_ms(kNow));
    // The wall clock is five seconds behind the last stamp, so the millisecond part stays and the
    // counter goes from 1 to 2. One millisecond past kNow the wall time leads again and the
    // counter restarts at 0.
    auto stepped_back = clock.issue(at_ms(kNow - 5'000));
    auto later = clock.issue(at_ms(kNow + 1));
    ASSERT_TRUE(first && second && stepped_back && later);
    EXPECT_EQ(first->hlc, kNow << 16);
    EXPECT_EQ(second->hlc, (kNow << 16) + 1);
    EXPECT_EQ(stepped_back->hlc, (kNow << 16) + 2);
    EXPECT_EQ(later->hlc, (kNow + 1) << 16);
    EXPECT_EQ(first->device.text(), kOwnText);
}

TEST(Hlc, IssuingCarriesAFullCounterAndClampsThePhysicalTime) {
    // 0xFFFF is the largest counter; one more carries, giving kNow + 1 with counter 0 while the
    // wall clock still reads kNow.
    HlcState full(device(kOwnText), (kNow << 16) + 0xFFFF);
    EXPECT_EQ(full.issue(at_ms(kNow))->hlc, (kNow + 1) << 16);

    HlcState far(device(kOwnText), 0);
    EXPECT_EQ(far.issue(at_ms(std::int64_t{1} << 49))->hlc, kGreatestPhysicalMs << 16);
    // 2^48 is the first millisecond count that no longer fits above the 16-bit counter. Times
    // before the epoch become 0, and 1,999 microseconds round down to 1 millisecond.
    EXPECT_EQ(physical_ms_of(at_ms(std::int64_t{1} << 48)), kGreatestPhysicalMs);
    EXPECT_EQ(physical_ms_of(at_ms(-5)), 0u);
    EXPECT_EQ(physical_ms_of(Timestamp{std::chrono::microseconds{1'999}}), 1u);
}

TEST(Hlc, ASaturatedClockRefusesToIssueTheSameStampTwice) {
    // One value is left, so the first issue takes it and the second must fail instead of repeating
    // a stamp. The refusal leaves `last()` unchanged.
    HlcState clock(device(kOwnText), kGreatestHlc - 1);
    auto last = clock.issue(at_ms(kNow));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->hlc, kGreatestHlc);
    auto refused = clock.issue(at_ms(kNow));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "local data is unreadable: the clock is saturated");
    EXPECT_EQ(clock.last(), kGreatestHlc);
}

TEST(Hlc, ObserveFollowsTheRulesForEachOrderingOfClocks) {
    struct Case {
        const char* what;
        Hlc own;
        Hlc remote;
        Hlc expected_last;
        bool capped;
        std::int64_t ahead_ms;
    };
    const std::uint64_t ten_minutes = 600'000;
    // With the cap at 300,000 ms, a remote 600,000 ms ahead counts as kNow + 300,000 with counter
    // 0, and the step past it gives 1; its counter of 42 is dropped. Otherwise the greatest of
    // wall, own and remote time wins. The new counter is one above the greatest counter held at
    // that time, as 3 and 9 give 10, or 0 when the wall clock alone leads. `ahead_ms` is the
    // remote's distance from the wall clock before capping and can be negative.
    const Case cases[] = {
        {"ten minutes ahead is capped", 0, ((kNow + ten_minutes) << 16) + 42,
         ((kNow + kRemoteAheadCapMs) << 16) + 1, true, 600'000},
        {"one minute ahead keeps its counter", (kNow - 10) << 16, ((kNow + 60'000) << 16) + 7,
         ((kNow + 60'000) << 16) + 8, false, 60'000},
        {"wall time ahead of both", (kNow - 10) << 16, (kNow - 20) << 16, kNow << 16, false,
         -20},
        {"same millisecond takes the greater counter", ((kNow + 5) << 16) + 3,
         ((kNow + 5) << 16) + 9, ((kNow + 5) << 16) + 10, false, 5},
        {"own ahead of the remote steps by one", ((kNow + 50) << 16) + 3, (kNow + 5) << 16,
         ((kNow + 50) << 16) + 4, false, 5},
        {"same millisecond carries a full counter", ((kNow + 5) << 16) + 2,
         ((kNow + 5) << 16) + 0xFFFF, (kNow + 6) << 16, false, 5},
        {"exactly at the cap is not capped", 0, ((kNow + kRemoteAheadCapMs) << 16) + 4,
         ((kNow + kRemoteAheadCapMs) << 16) + 5, false, 300'000},
        {"own at the greatest value stays there", kGreatestHlc, kNow << 16, kGreatestHlc,
         true, static_cast<std::int64_t>(kNow) - static_cast<std::int64_t>(kNow - 1'000'000)},
    };
    for (const auto& c : cases) {
        HlcState clock(device(kOwnText), c.own);
        // The last case observes with wall time well before the remote.
        const std::uint64_t now = c.own == kGreatestHlc ? kNow - 1'000'000 : kNow;
        const auto seen = clock.observe(Stamp{c.remote, device(kOtherText)}, at_ms(now));
        EXPECT_EQ(clock.last(), c.expected_last) << c.what;
        EXPECT_EQ(seen.capped, c.capped) << c.what;
        EXPECT_EQ(seen.ahead_ms, c.ahead_ms) << c.what;
        EXPECT_GE(clock.last(), c.own) << c.what;
    }
}

TEST(Stamp, TwentyFourByteFormRoundTripsAndOrdersLikeStamps) {
    // Listed in ascending order: the clock value decides first, the device bytes break a tie. The
    // entry above 2^40 would sort first if its bytes were written lowest first, since it would
    // start with 01 and the others with 05 or 06.
    const Stamp stamps[] = {
        {5, device("00000000-0000-0000-0000-000000000002")},
        {5, device("00000000-0000-0000-0000-00000000000A")},
        {5, device("FFFFFFFF-0000-0000-0000-000000000000")},
        {6, device("00000000-0000-0000-0000-000000000001")},
        {(std::uint64_t{1} << 40) + 1, device("00000000-0000-0000-0000-000000000000")},
    };
    for (std::size_t i = 0; i < std::size(stamps); ++i) {
        const auto bytes = stamps[i].bytes();
        EXPECT_EQ(Stamp::from_bytes(bytes), stamps[i]);
        for (std::size_t j = i + 1; j < std::size(stamps); ++j) {
            EXPECT_LT(stamps[i], stamps[j]);
            EXPECT_LT(bytes, stamps[j].bytes()) << i << " " << j;
        }
    }
    const auto bytes = Stamp{0x0102030405060708, device(kOwnText)}.bytes();
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[7], 0x08);
    EXPECT_EQ(bytes[8], 0x11);
}

TEST(DeviceBytes, SixteenBytesFormatAsUpperCaseGroupsAndComeBack) {
    std::array<std::uint8_t, 16> zero{};
    EXPECT_EQ(DeviceId::from_bytes(zero).text(), "00000000-0000-0000-0000-000000000000");
    // A leading zero digit has to be printed: 0x0A gives "0A", not "A".
    std::array<std::uint8_t, 16> lead{};
    lead[0] = 0x0A;
    lead[1] = 0xBC;
    EXPECT_EQ(DeviceId::from_bytes(lead).text().substr(0, 4), "0ABC");
    const auto id = device("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(DeviceId::from_bytes(id.bytes()), id);
    EXPECT_EQ(id.bytes()[15], 0x0E);
}

}  // namespace
