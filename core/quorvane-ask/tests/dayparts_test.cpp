// Parts of a day blanked out of recap questions, and their windows with the
// 04:00 night rule.
#include "planner/dayparts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "berlin_clock.hpp"

namespace {

using namespace quorvane_ask::planner;
using quorvane_ask::calendar::ZonedDateTime;
using namespace date;

// Every time in these tests falls on March 12, 2025 in Berlin, so yesterday is March 11.
ZonedDateTime at(int hour, int minute = 0) {
    return ask_test::berlin_at(2025_y / March / 12, hour, minute);
}

std::string local(quorvane_ask::calendar::Instant utc) {
    return ask_test::berlin_minute(utc);
}

TEST(Dayparts, BlankThePhrasesTheRecapPhraseUnlocks) {
    // The phrase acts as a key and need not occur in the question: "recap" unlocks day parts in
    // "what happened this morning and last night". Each part found becomes one space between the
    // spaces already there. The flag bare marks a part that names no day, and since marks one that
    // follows "since", a word that stays in the text. No part is taken from inside a longer word:
    // "tonights" is left alone, and so is the Japanese word for the day before yesterday, which
    // contains the one for yesterday.
    const struct {
        const char* phrase;
        const char* question;
        const char* text;
        bool today, yesterday, bare, since;
    } cases[] = {
        {"summar", "summarize this morning", "summarize  ", true, false, false, false},
        {"recap", "recap last night", "recap  ", false, true, false, false},
        {"recap", "what happened this morning and last night", "what happened   and  ", true, true,
         false, false},
        {"summar", "summary since this morning", "summary since  ", true, false, false, true},
        {"summar", "tonights plan", "tonights plan", false, false, false, false},
        {"\u0447\u0442\u043e \u044f \u0434\u0435\u043b\u0430\u043b",
         "\u0447\u0442\u043e \u044f \u0434\u0435\u043b\u0430\u043b \u0443\u0442\u0440\u043e\u043c",
         "\u0447\u0442\u043e \u044f \u0434\u0435\u043b\u0430\u043b  ", false, false, true, false},
        {"resumen", "resumen de hoy por la ma\u00f1ana", "resumen de  ", true, false, false, false},
        {"\u603b\u7ed3\u4e00\u4e0b", "\u603b\u7ed3\u4e00\u4e0b\u4eca\u665a\u7684\u4e8b",
         "\u603b\u7ed3\u4e00\u4e0b \u7684\u4e8b", true, false, false, false},
        {"\u632f\u308a\u8fd4\u308a", "\u4e00\u6628\u65e5\u306e\u591c\u306e\u632f\u308a\u8fd4\u308a",
         "\u4e00\u6628\u65e5\u306e\u591c\u306e\u632f\u308a\u8fd4\u308a", false, false, false,
         false},
        {"no such phrase", "summarize this morning", "summarize this morning", false, false, false,
         false},
    };
    for (const auto& c : cases) {
        const auto got = v2::recap_dayparts(c.phrase, c.question);
        EXPECT_EQ(got.text, c.text) << c.question;
        EXPECT_EQ(got.today, c.today) << c.question;
        EXPECT_EQ(got.yesterday, c.yesterday) << c.question;
        EXPECT_EQ(got.bare, c.bare) << c.question;
        EXPECT_EQ(got.since, c.since) << c.question;
    }
}

TEST(Dayparts, CompletedQuestionsReadTheListedLanguages) {
    // With no phrase, the language list decides what is read: the German part sets yesterday and
    // the French one today. An empty list reads nothing, so the English text below comes back
    // unchanged.
    const auto got =
        v2::completed_dayparts(std::nullopt, {"de", "fr"}, "erledigt gestern abend et ce soir");
    EXPECT_EQ(got.text, "erledigt   et  ");
    EXPECT_TRUE(got.today);
    EXPECT_TRUE(got.yesterday);
    EXPECT_EQ(v2::completed_dayparts(std::nullopt, {}, "this morning").text, "this morning");
}

TEST(DaypartWindow, TheNightBelongsToYesterdayUntilFour) {
    // Yesterday's window runs on to 04:00 today so that it takes in the whole night. At 03:30 that
    // night is still going on, so "today" also means March 11, and the window ends at now rather
    // than at 04:00. With both flags set at 10:00, the two days join under a label that names both
    // dates.
    const struct {
        bool today, yesterday;
        ZonedDateTime now;
        const char* label;
        const char* start;
        const char* end;
    } cases[] = {
        {true, false, at(10), "today", "2025-03-12 00:00", "2025-03-13 00:00"},
        {false, true, at(23), "yesterday", "2025-03-11 00:00", "2025-03-12 04:00"},
        {true, true, at(10), "Mar 11 \u2013 Mar 12", "2025-03-11 00:00", "2025-03-13 00:00"},
        {true, false, at(3, 30), "yesterday", "2025-03-11 00:00", "2025-03-12 03:30"},
        {false, true, at(3, 30), "yesterday", "2025-03-11 00:00", "2025-03-12 03:30"},
    };
    for (const auto& c : cases) {
        const auto got = periods::daypart_window(c.today, c.yesterday, c.now);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->label, c.label);
        EXPECT_EQ(local(got->start), c.start);
        EXPECT_EQ(local(got->end), c.end);
    }
    // With neither day named there is nothing to anchor a window, so none is returned.
    EXPECT_FALSE(periods::daypart_window(false, false, at(10)));
}

}  // namespace
