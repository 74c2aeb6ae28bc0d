/*
 * Pins the JSON file "sync-code-reminders", which holds one record for each id, and the time
 * arithmetic that decides when a reminder is due. The tests change records through stamp, not_now
 * and set_off, then compare the file's text or ask due with times on both sides of a limit. They
 * also hold down the extremes of 64-bit times and the rule that a change with no effect writes
 * nothing.
 */
#include "sync/reminder.hpp"

#include <limits>

#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using ReminderTest = MarkerTest;
constexpr std::int64_t kDay = 86'400'000;

TEST_F(ReminderTest, NotNowPutsTheQuestionOffForThirtyDays) {
    const std::int64_t t = 200 * kDay;
    ASSERT_TRUE(reminder::stamp(notebook, "d1", 0));
    ASSERT_TRUE(reminder::not_now(notebook, "d1", t));
    const auto record = reminder::read_all(notebook).value().at("d1");
    // With anchor 0 and no put-off the reminder is already due just before t, so the refusal below
    // comes from not_now. It stores t + 30 days, which is 230 * 86'400'000 = 19872000000, and that
    // very millisecond is due again.
    EXPECT_TRUE(reminder::due(reminder::Record{0, std::nullopt, false}, t - 1));
    EXPECT_FALSE(reminder::due(record, t + 29 * kDay));
    EXPECT_TRUE(reminder::due(record, t + 30 * kDay));
    EXPECT_EQ(read_file(data / "sync-code-reminders"), R"({"d1":{"anchorMs":0,"notNowUntilMs":19872000000,"off":false}})");
}

TEST_F(ReminderTest, ChangesWriteOnlyWhatChanged) {
    const fs::path file = data / "sync-code-reminders";
    ASSERT_TRUE(reminder::stamp(notebook, "d1", 1000));
    const auto before = fs::last_write_time(file);
    fs::last_write_time(file, before - std::chrono::hours(1));
    ASSERT_TRUE(reminder::stamp(notebook, "d1", 500));  // an older stamp: nothing written
    ASSERT_TRUE(reminder::not_now(notebook, "d2", 7));
    // The same put-off again leaves the same value: 7 + 30 * 86'400'000 = 2592000007. A record
    // without an anchor has no "anchorMs" key, while "off" is written even when false.
    ASSERT_TRUE(reminder::not_now(notebook, "d2", 7));
    ASSERT_TRUE(reminder::set_off(notebook, "d1", true));
    ASSERT_TRUE(reminder::set_off(notebook, "d1", false));
    EXPECT_EQ(read_file(file),
              R"({"d1":{"anchorMs":1000,"off":false},"d2":{"notNowUntilMs":2592000007,"off":false}})");
    write_file(file, R"({"d1":{"anchorMs":1000,"off":false}})");
    // Set back an hour, so that a rewrite with identical text would still show as a newer time.
    fs::last_write_time(file, before - std::chrono::hours(1));
    ASSERT_TRUE(reminder::stamp(notebook, "d1", 500));
    EXPECT_EQ(fs::last_write_time(file), before - std::chrono::hours(1));
}

TEST_F(ReminderTest, DamagedTextReadsAsEmptyAndTheNextChangeWritesAnObject) {
    const fs::path file = data / "sync-code-reminders";
    // An array, a number, a cut-off object, a key given twice, an anchor one past the largest
    // 64-bit signed value, and a fraction. Each reads as success with no records, not as an error.
    for (const char* text : {"[]", "7", "{", R"({"d1":{"off":true},"d1":{"off":false}})",
                             R"({"d1":{"anchorMs":9223372036854775808}})", R"({"d1":{"anchorMs":1.5}})"}) {
        write_file(file, text);
        EXPECT_TRUE(reminder::read_all(notebook).value().empty()) << text;
    }
    write_file(file, R"({"d1":{"anchorMs":5}})");
    EXPECT_FALSE(reminder::read_all(notebook).value().at("d1").off);
    ASSERT_TRUE(reminder::set_off(notebook, "d2", true));
    EXPECT_EQ(read_file(file), R"({"d1":{"anchorMs":5,"off":false},"d2":{"off":true}})");
}

TEST_F(ReminderTest, TheLargestAnchorNeitherWrapsNorFallsDue) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    write_file(data / "sync-code-reminders", R"({"d1":{"anchorMs":9223372036854775807,"off":false}})");
    const auto record = reminder::read_all(notebook).value().at("d1");
    EXPECT_EQ(record.anchor_ms, kMax);
    // Adding to this anchor would overflow, and no time has passed since it, so it isn't due. The
    // smallest anchor is the opposite end: 0 minus it doesn't fit either, yet it must be due.
    EXPECT_FALSE(reminder::due(record, kMax));
    EXPECT_TRUE(reminder::due(reminder::Record{std::numeric_limits<std::int64_t>::min(), std::nullopt, false}, 0));
    // Thirty days past kMax - 1 can't be represented, so the stored time stops at kMax.
    ASSERT_TRUE(reminder::not_now(notebook, "d1", kMax - 1));
    EXPECT_EQ(reminder::read_all(notebook).value().at("d1").not_now_until_ms, kMax);
}

TEST_F(ReminderTest, AnEpochThatMovedOnChangesNothing) {
    // Without an id neither call may even create the file. With one, the failed write below shows
    // in the log.
    reminder::not_now_with(notebook, std::nullopt, 5);
    reminder::set_off_with(notebook, std::nullopt, true);
    EXPECT_FALSE(fs::exists(data / "sync-code-reminders"));
    fail_point(1);
    reminder::set_off_with(notebook, std::string("d1"), true);
    EXPECT_NE(logged().find("WARN sync.dont_remind_me_wasnt_kept"), std::string::npos) << logged();
}

}  // namespace
}  // namespace quorvane::sync::testing
