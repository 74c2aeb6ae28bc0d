// The period reader's cascade on normalised questions around a fixed "now"
// (Wednesday 2025-03-12 10:00 in Berlin, weeks from Monday), and the
// operations that stretch, merge and relabel its periods.
#include "planner/period_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "berlin_clock.hpp"
#include "planner/normalize.hpp"

namespace {

using namespace quorvane_ask::planner::periods;
using quorvane_ask::calendar::ZonedDateTime;
using namespace date;

using ask_test::berlin;

// The default of 10:00 lies inside the day, so whole-day periods (midnight to midnight) and
// rolling ones (ending or starting at 10:00) give visibly different bounds.
ZonedDateTime at(year_month_day day, int hour = 10) {
    return ask_test::berlin_at(day, hour);
}

const ZonedDateTime kWednesday = at(2025_y / March / 12);

// Bounds are compared as Berlin wall-clock text, so an expected value stays at 00:00 even where
// summer time begins inside the period, as it does in March 2025.
std::string local(quorvane_ask::calendar::Instant utc) {
    return ask_test::berlin_minute(utc);
}

// A question with the period it must yield. The end is exclusive: a single day runs to the next
// midnight. forward makes the reader prefer the coming occurrence of a weekday or weekend to the
// past one.
struct PeriodReaderCase {
    const char* question;
    bool forward;
    const char* label;  // nullptr: no period
    const char* start;
    const char* end;
    ZonedDateTime now = kWednesday;
};

void check(const PeriodReaderCase& c) {
    const auto got =
        period(quorvane_ask::planner::normalize::normalized(c.question), c.now, Monday, c.forward);
    if (!c.label) {
        // Reading got->label is fine here because the message is built just when the check fails,
        // that is, when a period exists.
        EXPECT_FALSE(got) << c.question << " gave " << got->label;
        return;
    }
    // A fatal failure leaves check but not the calling loop, so the remaining rows still run.
    ASSERT_TRUE(got) << c.question;
    EXPECT_EQ(got->label, c.label) << c.question;
    EXPECT_EQ(local(got->start), c.start) << c.question;
    EXPECT_EQ(local(got->end), c.end) << c.question;
}

TEST(PeriodReader, DayWordsInCascadeOrder) {
    // Rows with two day words show which wins: "yesterday and today" is read as today. Others show
    // a longer phrase blocking the shorter one inside it, as "avant-hier" does for "hier". "montag
    // morgen" gives Monday, since the weekday outranks the word that can also mean tomorrow.
    const PeriodReaderCase cases[] = {
        {"what did i do yesterday and today", false, "today", "2025-03-12 00:00",
         "2025-03-13 00:00"},
        {"Anything due TMR?", false, "tomorrow", "2025-03-13 00:00", "2025-03-14 00:00"},
        {"pasado ma\u00f1ana", false, nullptr, "", ""},
        {"ma\u00f1ana", false, "tomorrow", "2025-03-13 00:00", "2025-03-14 00:00"},
        {"montag morgen", false, "Monday", "2025-03-10 00:00", "2025-03-11 00:00"},
        {"qu'ai-je fait hier", false, "yesterday", "2025-03-11 00:00", "2025-03-12 00:00"},
        {"hier woche", false, "this week", "2025-03-10 00:00", "2025-03-17 00:00"},
        {"avant-hier", false, nullptr, "", ""},
        {"\u6628\u5929", false, "yesterday", "2025-03-11 00:00", "2025-03-12 00:00"},
        {"\u524d\u5929", false, nullptr, "", ""},
        {"otro d\u00eda", false, nullptr, "", ""},
        {"outro dia", false, nullptr, "", ""},
        {"dia", false, "today", "2025-03-12 00:00", "2025-03-13 00:00"},
        {"doomsday plan", false, "today", "2025-03-12 00:00",
         "2025-03-13 00:00"},  // "day" is a plain substring
        {"the roof", false, nullptr, "", ""},
        {"", false, nullptr, "", ""},
    };
    for (const PeriodReaderCase& c : cases) check(c);
}

TEST(PeriodReader, CountedAndRollingWindows) {
    // "ago" names a whole calendar unit: three weeks back from Monday 10 March is the week from 17
    // February. "last" and "next" roll from the current minute instead, so "last 2 months" starts
    // on 12 January at 10:00. A couple is 2 and a few is 3. A count of 0 gives no window and the
    // question falls through to "today", while a count too large to read is taken as 2.
    const PeriodReaderCase cases[] = {
        {"3 weeks ago", false, "3 weeks ago", "2025-02-17 00:00", "2025-02-24 00:00"},
        {"1 day ago", false, "1 days ago", "2025-03-11 00:00", "2025-03-12 00:00"},
        {"hace 2 meses", false, "2 months ago", "2025-01-01 00:00", "2025-02-01 00:00"},
        {"2\uc8fc \uc804", false, "2 weeks ago", "2025-02-24 00:00", "2025-03-03 00:00"},
        {"0 days ago", false, "today", "2025-03-12 00:00", "2025-03-13 00:00"},
        {"100 days ago", false, "today", "2025-03-12 00:00", "2025-03-13 00:00"},  // no ago reading
        {"last 0 days", false, "today", "2025-03-12 00:00", "2025-03-13 00:00"},
        {"the past couple of weeks", false, "the last couple weeks", "2025-02-26 10:00",
         "2025-03-12 10:00"},
        {"next few days", false, "the next few days", "2025-03-12 10:00", "2025-03-15 10:00"},
        {"last 2 months", false, "the last 2 months", "2025-01-12 10:00", "2025-03-12 10:00"},
        {"last 99999999999 days", false, "the last 2 days", "2025-03-10 10:00", "2025-03-12 10:00"},
        // The rolling window leaves the calendar, so the cascade goes on.
        {"last 2000000000 weeks", false, "this week", "2025-03-10 00:00", "2025-03-17 00:00"},
        {"march 3", false, "Mar 3", "2025-03-03 00:00", "2025-03-04 00:00"},
    };
    for (const PeriodReaderCase& c : cases) check(c);
}

TEST(PeriodReader, WeekendsWeeksMonthsAndWeekdays) {
    const ZonedDateTime sunday = at(2025_y / March / 16);
    // Asked on Wednesday, "this weekend" means 8 March looking back and 15 March looking forward.
    // On Sunday the forward reading starts at that day's midnight, leaving out the Saturday
    // already gone, while the backward one covers both days. "next weekend" is the one after the
    // coming one, so 22 March. A weekday that is today stays today in both directions; Friday
    // moves from the 7th to the 14th.
    const PeriodReaderCase cases[] = {
        {"this weekend", false, "this weekend", "2025-03-08 00:00", "2025-03-10 00:00"},
        {"this weekend", true, "this weekend", "2025-03-15 00:00", "2025-03-17 00:00"},
        {"this weekend", true, "this weekend", "2025-03-16 00:00", "2025-03-17 00:00", sunday},
        {"this weekend", false, "this weekend", "2025-03-15 00:00", "2025-03-17 00:00", sunday},
        {"last weekend", true, "last weekend", "2025-03-08 00:00", "2025-03-10 00:00"},
        {"next weekend", false, "next weekend", "2025-03-22 00:00", "2025-03-24 00:00"},
        {"\u043d\u0430 \u0432\u044b\u0445\u043e\u0434\u043d\u044b\u0445", false, "this weekend",
         "2025-03-08 00:00", "2025-03-10 00:00"},
        {"weekends", false, "this week", "2025-03-10 00:00", "2025-03-17 00:00"},
        {"weekly notes", false, "this week", "2025-03-10 00:00", "2025-03-17 00:00"},
        {"next week", false, "next week", "2025-03-17 00:00", "2025-03-24 00:00"},
        {"in der letzten woche", false, "last week", "2025-03-03 00:00", "2025-03-10 00:00"},
        {"last month", false, "last month", "2025-02-01 00:00", "2025-03-01 00:00"},
        {"next year", false, "next year", "2026-01-01 00:00", "2027-01-01 00:00"},
        {"this month", false, "this month", "2025-03-01 00:00", "2025-04-01 00:00"},
        {"lunes", false, "Monday", "2025-03-10 00:00", "2025-03-11 00:00"},
        {"domingo", false, "Sunday", "2025-03-09 00:00", "2025-03-10 00:00"},
        {"domingo", true, "Sunday", "2025-03-16 00:00", "2025-03-17 00:00"},
        {"wednesday", false, "Wednesday", "2025-03-12 00:00", "2025-03-13 00:00"},
        {"wednesday", true, "Wednesday", "2025-03-12 00:00", "2025-03-13 00:00"},
        {"friday", true, "Friday", "2025-03-14 00:00", "2025-03-15 00:00"},
        {"friday", false, "Friday", "2025-03-07 00:00", "2025-03-08 00:00"},
        {"\u661f\u671f\u4e94", false, "Friday", "2025-03-07 00:00", "2025-03-08 00:00"},
    };
    for (const PeriodReaderCase& c : cases) check(c);
}

TEST(PeriodReader, WeeksFollowTheFirstWeekday) {
    // With weeks from Sunday the current one began on 9 March, so last week is 2 to 9 March. From
    // Monday it would be 3 to 10 March.
    const auto got = period("last week", kWednesday, Sunday, false);
    ASSERT_TRUE(got);
    EXPECT_EQ(local(got->start), "2025-03-02 00:00");
    EXPECT_EQ(local(got->end), "2025-03-09 00:00");
}

TEST(PeriodReader, AnyTextGetsAnAnswer) {
    std::string big;
    // Emoji with modifiers and full-width punctuation, repeated 2000 times: long multi-byte input
    // must end in "no period" and not in an error.
    for (int i = 0; i < 2000; ++i) big += "\U0001F44D\U0001F3FD\uff01 ";
    EXPECT_FALSE(period(big, kWednesday, Monday, false));
    // The explicit length keeps the leading NUL in the string; without it the text would end there
    // and be empty.
    EXPECT_FALSE(period(std::string("\0\x01\x02", 3), kWednesday, Monday, true));
    std::string long_line(10000, 'x');
    long_line += " today";
    // The word sits after 10,000 other characters, so the search must reach the end of the line.
    EXPECT_TRUE(period(long_line, kWednesday, Monday, false));
}

TEST(PeriodOperations, ForwardPeriodsNeverTodayNorEnded) {
    // Today is refused although it has hours left, while "this week" below is accepted because it
    // runs until 17 March. Yesterday is refused as already over.
    EXPECT_FALSE(forward_period("today", kWednesday, Monday));
    EXPECT_FALSE(forward_period("yesterday", kWednesday, Monday));
    const auto friday = forward_period("friday", kWednesday, Monday);
    ASSERT_TRUE(friday);
    EXPECT_EQ(local(friday->start), "2025-03-14 00:00");
    EXPECT_TRUE(forward_period("this week", kWednesday, Monday));  // still running
    // Answers whether the text names a period at all, without needing a clock or a first weekday.
    EXPECT_TRUE(mentions_explicit_period("any meetings next week"));
    EXPECT_FALSE(mentions_explicit_period("the roof repair"));
}

TEST(PeriodOperations, StretchMergeAndRelabel) {
    const Period last_week = *period("last week", kWednesday, Monday, false);
    // Last week ended on 10 March, so stretching it to now changes what it covers and it gets a
    // date label. A period still running keeps its label and is cut at now, and one that has not
    // begun is returned untouched.
    const Period through = through_now(last_week, kWednesday);
    EXPECT_EQ(through.label, "Mar 3 \u2013 Mar 12");
    EXPECT_EQ(local(through.end), "2025-03-12 10:00");
    const Period this_week = *period("this week", kWednesday, Monday, false);
    EXPECT_EQ(through_now(this_week, kWednesday),
              (Period{"this week", this_week.start, kWednesday.utc}));
    const Period next_week = *period("next week", kWednesday, Monday, false);
    EXPECT_EQ(through_now(next_week, kWednesday), next_week);

    // A finished period is recapped as it is. One still running becomes the seven days up to now,
    // from 5 March 10:00, so a recap early in the week doesn't cover just a day or two.
    EXPECT_EQ(recap_window(last_week, kWednesday), last_week);
    const Period recap = recap_window(this_week, kWednesday);
    EXPECT_EQ(recap.label, "the past 7 days");
    EXPECT_EQ(local(recap.start), "2025-03-05 10:00");
    EXPECT_EQ(recap.end, kWednesday.utc);

    const Period today = *period("today", kWednesday, Monday, false);
    const Period yesterday = *period("yesterday", kWednesday, Monday, false);
    // The union ends at midnight on 13 March, but the label names 12 March, the last day inside
    // it. When one period contains the other, the larger is returned with its own label, whichever
    // order they are passed in.
    EXPECT_EQ(union_of(yesterday, today, berlin()).label, "Mar 11 \u2013 Mar 12");
    EXPECT_EQ(union_of(this_week, today, berlin()), this_week);
    EXPECT_EQ(union_of(today, this_week, berlin()), this_week);
    EXPECT_EQ(days_label(today.start, today.end, berlin()), "Mar 12");
}

TEST(PeriodOperations, CarriedFromTheLatestUserTurnOnly) {
    using quorvane_ask::ChatMessage;
    using quorvane_ask::Role;
    // The assistant's reply comes last and is skipped; the period comes from the user turn before
    // it.
    const std::vector<ChatMessage> history = {{"what did I do last week", Role::User},
                                              {"You fixed the gate.", Role::Assistant}};
    const auto carried = carried_period("what about it", history, kWednesday, Monday);
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->label, "last week");
    // The history is the same, but this question doesn't read as a follow-up, so nothing is
    // carried over.
    EXPECT_FALSE(carried_period("the roof", history, kWednesday, Monday));
    const std::vector<ChatMessage> ahead = {{"what did I do last week", Role::User},
                                            {"plans next week", Role::User}};
    // The latest user turn speaks of next week. The result is empty and does not fall back to
    // "last week" from the turn before.
    EXPECT_FALSE(carried_period("and then?", ahead, kWednesday, Monday));
    EXPECT_FALSE(carried_period("and then?", {}, kWednesday, Monday));
}

TEST(PeriodOperations, StrippablePhrasesInTableOrder) {
    // The first and last phrases are pinned because the order is part of the result: reordering
    // the table, or adding to either end, shows up here.
    const auto phrases = strippable_period_phrases();
    ASSERT_FALSE(phrases.empty());
    EXPECT_EQ(phrases.front(), "hoy");
    EXPECT_EQ(phrases.back(), "\u65e5\u66dc");
    for (const char* p : {"pasado ma\u00f1ana", "ma\u00f1ana", "hier", "letzte woche",
                          "\u0432\u044b\u0445\u043e\u0434\u043d"}) {
        EXPECT_NE(std::find(phrases.begin(), phrases.end(), p), phrases.end()) << p;
    }
    // "next weekend" is read as a period above, yet it is not offered as a phrase to strip.
    EXPECT_EQ(std::find(phrases.begin(), phrases.end(), "next weekend"), phrases.end());
}

}  // namespace
