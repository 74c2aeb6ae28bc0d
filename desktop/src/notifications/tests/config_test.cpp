/*
 * Checks how reminder settings are repaired, read, stored and changed. config_from mends values
 * that are out of range, while read_config_text refuses malformed text outright.
 * notifications_set_config updates the scheduler, tries to save the file and wakes the scheduler;
 * it is called here both directly and through the dispatcher. The file tests open a scheduler with
 * NotificationScheduler::beside on a temporary folder, so its starting state comes from what is on
 * disk. The config_received flag separates a configuration that was read or given from plain
 * defaults.
 */
#include "notifications/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "diag/log.hpp"
#include "notifications/commands.hpp"
#include "notifications/scheduler.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications {
namespace {

using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

TEST(AlertOffsets, keep_one_or_two_distinct_non_negative_offsets_in_arrival_order) {
    struct Case {
        std::optional<std::vector<std::int64_t>> given;
        std::vector<AlertOffset> kept;
    };
    // Negative and repeated offsets are dropped before the limit of two applies: -5, 30, -1, 30, 0
    // leaves 30, 0, while 0, 5, 10 loses its 10. If nothing remains, or nothing was given, the
    // result is a single 0, an alert at the ring time itself.
    const Case cases[] = {
        {std::vector<std::int64_t>{15, 15, 60}, {15, 60}},
        {std::vector<std::int64_t>{60, 15}, {60, 15}},
        {std::vector<std::int64_t>{0, 5, 10}, {0, 5}},
        {std::vector<std::int64_t>{-5, 30, -1, 30, 0}, {30, 0}},
        {std::vector<std::int64_t>{}, {0}},
        {std::vector<std::int64_t>{-10}, {0}},
        {std::nullopt, {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(config_from(true, 17, 0, c.given).alertMinutes, c.kept);
}

// Hour and minute are capped separately, with no carry: 24:60 becomes 23:59, not 01:00 of the next
// day.
TEST(ReminderConfig, caps_the_ring_time_at_23_59) {
    const auto config = config_from(true, 24, 60, std::nullopt);
    EXPECT_EQ(config.reminderHour, 23u);
    EXPECT_EQ(config.reminderMinute, 59u);
}

TEST(ReminderConfig, file_reading_is_strict) {
    struct Case {
        const char* text;
        bool reads;
    };
    // An unknown key is tolerated, but a repeated, missing or wrongly typed known key refuses the
    // whole text, as does anything after the closing brace. 4294967296 is one past the largest
    // unsigned 32-bit value and would wrap to 0 if it were narrowed unchecked.
    const Case cases[] = {
        {R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0],"other":1})",
         true},
        {R"({"enabled":true,"reminderHour":17,"reminderHour":18,"reminderMinute":0,"alertMinutes":[0]})",
         false},
        {R"({"enabled":true,"reminderHour":17,"reminderMinute":0})", false},
        {R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":null})", false},
        {R"({"enabled":1,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0]})", false},
        {R"({"enabled":true,"reminderHour":-1,"reminderMinute":0,"alertMinutes":[0]})", false},
        {R"({"enabled":true,"reminderHour":4294967296,"reminderMinute":0,"alertMinutes":[0]})",
         false},
        {R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[1.5]})", false},
        {R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0]} x)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_config_text(c.text).has_value(), c.reads) << c.text;
}

class ConfigFile : public ::testing::Test {
protected:
    TempFolder temp;
    // Built from temp, so it has to be declared after it.
    std::filesystem::path file = temp.path() / "reminders-config.json";
};

TEST_F(ConfigFile, a_stored_configuration_reads_back_exactly) {
    auto scheduler = NotificationScheduler::beside(temp.path());
    notifications_set_config(scheduler, true, 17, 0, std::nullopt);
    // Compared as exact text, so the order of the keys and the absence of spaces are part of what
    // is checked.
    EXPECT_EQ(read_file(file),
              R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0]})");
    auto reopened = NotificationScheduler::beside(temp.path());
    EXPECT_EQ(reopened.config(), RememberedConfig{});
    // The stored values equal the defaults, so the comparison above would pass even if the file
    // had been ignored. This flag is what shows that it was read.
    EXPECT_TRUE(reopened.shared()->inner.config_received);
}

// Strictness covers the shape of the file, not its ranges: hour 30 is read and capped to 23, and
// an empty alert list becomes a single 0.
TEST_F(ConfigFile, a_read_file_is_capped_and_normalised) {
    write_file(file, R"({"enabled":false,"reminderHour":30,"reminderMinute":0,"alertMinutes":[]})");
    const auto config = NotificationScheduler::beside(temp.path()).config();
    EXPECT_EQ(config, (RememberedConfig{false, 23, 0, {0}}));
}

TEST_F(ConfigFile, an_unreadable_file_leaves_the_defaults_and_no_received_flag_until_rewritten) {
    // Both reminderHour values are 9, yet the repetition alone makes the file unreadable. None of
    // its values is used, so enabled stays true as in the defaults.
    write_file(
        file,
        R"({"enabled":false,"reminderHour":9,"reminderHour":9,"reminderMinute":0,"alertMinutes":[]})");
    auto scheduler = NotificationScheduler::beside(temp.path());
    EXPECT_EQ(scheduler.config(), RememberedConfig{});
    EXPECT_FALSE(scheduler.shared()->inner.config_received);
    notifications_set_config(scheduler, false, 9, 30, std::vector<std::int64_t>{10});
    EXPECT_EQ(read_file(file),
              R"({"enabled":false,"reminderHour":9,"reminderMinute":30,"alertMinutes":[10]})");
}

TEST_F(ConfigFile, every_call_rewrites_and_wakes_even_when_the_file_cannot_be_saved) {
    // Each test runs in its own process under ctest; run together, another
    // log may be installed already.
    if (!diag::installed()) diag::install(diag::Log::start(temp.path() / "logs", std::nullopt, {}));
    // Taken from the installed log rather than from temp, because the log in use may not be the
    // one started here.
    const auto log_file = diag::installed()->folder() / "diagnostic.log";
    // The folder does not exist, so saving fails while the configuration in memory still changes.
    auto scheduler = NotificationScheduler::beside(temp.path() / "missing-folder");
    notifications_set_config(scheduler, true, 8, 0, std::nullopt);
    // The same values again: the count still reaches 2, so an unchanged configuration is not
    // skipped.
    notifications_set_config(scheduler, true, 8, 0, std::nullopt);
    EXPECT_EQ(scheduler.wakes(), 2u);
    EXPECT_EQ(scheduler.config().reminderHour, 8u);
    EXPECT_TRUE(scheduler.shared()->inner.config_received);
    EXPECT_NE(read_file(log_file).find("reminder_config_not_saved"), std::string::npos);
}

class ConfigCommand : public dispatch::testing::DispatchTest {
protected:
    TempFolder temp;
    // Reads its folder from temp, which must be declared first. Each test starts with an empty
    // folder and therefore with the defaults.
    std::shared_ptr<NotificationScheduler> scheduler =
        std::make_shared<NotificationScheduler>(NotificationScheduler::beside(temp.path()));

    void SetUp() override {
        states.manage(scheduler);
        ASSERT_TRUE(register_commands(dispatcher));
    }
};

TEST_F(ConfigCommand, answers_null_and_stores_the_configuration) {
    // Arguments go through the same repair as direct values: 24:60 is stored as 23:59 and the
    // repeated 15 is dropped.
    auto sent =
        send("notifications_set_config",
             R"({"enabled":true,"reminderHour":24,"reminderMinute":60,"alertMinutes":[15,15,60]})");
    ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    EXPECT_EQ(sent.reply.json, "null");
    EXPECT_EQ(scheduler->config(), (RememberedConfig{true, 23, 59, {15, 60}}));
    EXPECT_EQ(scheduler->wakes(), 1u);
}

// A negative hour, a missing hour, a string for a boolean and a boolean among the offsets are
// refused, not repaired. The wake count and the absent file show that no part of the change took
// effect.
TEST_F(ConfigCommand, refuses_bad_arguments_before_the_handler) {
    for (const char* args :
         {R"({"enabled":true,"reminderHour":-1,"reminderMinute":0})",
          R"({"enabled":true,"reminderMinute":0})",
          R"({"enabled":"yes","reminderHour":1,"reminderMinute":0})",
          R"({"enabled":true,"reminderHour":1,"reminderMinute":0,"alertMinutes":[true]})"}) {
        auto sent = send("notifications_set_config", args);
        EXPECT_FALSE(sent.reply.ok) << args;
    }
    EXPECT_EQ(scheduler->wakes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "reminders-config.json"));
}

}  // namespace
}  // namespace quorvane::notifications
