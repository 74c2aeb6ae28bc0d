/*
 * Runs the grammar scanner over short lines at a fixed moment and compares everything it found,
 * written out as text. A test pairs each line with its expected text, and expect_all passes the
 * lines through describe, which calls the scanner and prints the date, the flags and the matched
 * piece of every match. Most cases use Wednesday 15 July 2026 in Berlin, and the expected dates
 * are right only for that moment. Lines that must give nothing stand beside those that must match,
 * since the scanner has to leave ordinary words and numbers alone.
 */
#include "grammar.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quorvane_parser/types.hpp"

namespace {

namespace grammar = quorvane_parser::grammar;
using quorvane_parser::types::NumericOrder;
using quorvane_parser::types::ParseConfig;

// Wednesday 15 July 2026, 09:00 in Berlin.
ParseConfig berlin(NumericOrder order = NumericOrder::Dmy) {
    auto config = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    EXPECT_TRUE(config);
    // Decides how an all-numeric date is read: "05/06" is 5 June with Dmy and 6 May with Mdy.
    config->numeric_order = order;
    return *config;
}

// "2026-07-16 17:00 t" (t: with a time), matches joined by " | ".
std::string describe(std::string_view text, const ParseConfig& config) {
    std::string out;
    for (const auto& m : grammar::scan(text, config)) {
        if (!out.empty()) out += " | ";
        out += date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(m.when.local()));
        // The flag tells a stated noon from a filled-in one: "tomorrow" prints 12:00 with no t,
        // while "12 pm" prints 12:00 t.
        if (m.has_time) out += " t";
        if (m.year_given) out += " y";
        // "bare" marks a time with no date in the text, where the day is simply today. "at 5"
        // gives 05:00 on 15 July although it is already 09:00, so the scanner does not move it on.
        if (!m.date_given) out += " bare";
        // Start and end are byte offsets with the end excluded, so the brackets show exactly which
        // part of the line was taken, in its typed case.
        out += " [" + std::string(text.substr(m.start, m.end - m.start)) + "]";
    }
    return out;
}

// An empty expected string means that the scan finds no match at all.
struct Case {
    const char* text;
    const char* expected;
};

void expect_all(const Case* begin, const Case* end, const ParseConfig& config) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(describe(c->text, config), c->expected) << c->text;
    }
}

TEST(Grammar, relative_days_weekdays_and_their_times) {
    // A number needs a cue to be an hour: "tomorrow 5" leaves the 5 out, while "tomorrow at 5"
    // takes it, as 05:00. Neighbours can also cancel a word: 后天 is the day after tomorrow, but 后天性
    // is another word and gives nothing.
    const Case cases[] = {
        {"call mom tomorrow at 5pm", "2026-07-16 17:00 t [tomorrow at 5pm]"},
        {"tomorrow 5", "2026-07-16 12:00 [tomorrow]"},
        {"tomorrow at 5", "2026-07-16 05:00 t [tomorrow at 5]"},
        {"mañana por la tarde", "2026-07-16 15:00 t [mañana por la tarde]"},
        {"heute Abend", "2026-07-15 18:00 t [heute Abend]"},
        {"tonight", "2026-07-15 18:00 t bare [tonight]"},
        {"evening", ""},
        {"guten Morgen", ""},
        {"Morgen um 8", "2026-07-16 08:00 t [Morgen um 8]"},
        {"the day after tomorrow", "2026-07-17 12:00 [the day after tomorrow]"},
        {"tmrw", "2026-07-16 12:00 [tmrw]"},
        {"后天", "2026-07-17 12:00 [后天]"},
        {"后天性", ""},
        {"明天以外", ""},
        {"明天3点", "2026-07-16 03:00 t [明天3点]"},
        {"明天下午3:30", "2026-07-16 15:30 t [明天下午3:30]"},
    };
    expect_all(std::begin(cases), std::end(cases), berlin());
}

TEST(Grammar, weekday_phrases_count_from_today) {
    // From Wednesday 15 July, "next monday" and "this monday" both give the 20th. 下下周一 counts
    // calendar weeks: this week's Monday is the 13th, and two weeks on is the 27th. "mon" and
    // "segunda" alone are too ambiguous to match, and a time or a word for next settles them.
    const Case cases[] = {
        {"next monday", "2026-07-20 12:00 [next monday]"},
        {"this monday", "2026-07-20 12:00 [this monday]"},
        {"last monday", "2026-07-13 12:00 [last monday]"},
        {"下下周一", "2026-07-27 12:00 [下下周一]"},
        {"mon", ""},
        {"mon 9am", "2026-07-20 09:00 t [mon 9am]"},
        {"monday", "2026-07-20 12:00 [monday]"},
        {"segunda", ""},
        {"próxima segunda", "2026-07-20 12:00 [próxima segunda]"},
        {"segunda que vem", "2026-07-20 12:00 [segunda que vem]"},
        {"в пятницу", "2026-07-17 12:00 [пятницу]"},
    };
    expect_all(std::begin(cases), std::end(cases), berlin());
}

TEST(Grammar, next_and_last_week_prefixes_name_a_calendar_week) {
    // Read on Monday 13 July 2026, 下周三 is the Wednesday of the week after,
    // not the Wednesday two days later.
    auto monday = ParseConfig::at("2026-07-13T09:00:00", "Europe/Berlin");
    ASSERT_TRUE(monday);
    // The current week runs from the 13th to the 19th, so 下周三 falls in the week of the 20th and
    // gives the 22nd, and 上周五 gives the 10th. "next wednesday" takes the first Wednesday ahead,
    // the 15th.
    const Case cases[] = {
        {"下周三", "2026-07-22 12:00 [下周三]"},
        {"下週三", "2026-07-22 12:00 [下週三]"},
        {"下星期三", "2026-07-22 12:00 [下星期三]"},
        {"上周五", "2026-07-10 12:00 [上周五]"},
        {"来週水曜日", "2026-07-22 12:00 [来週水曜日]"},
        {"来週の水曜日", "2026-07-22 12:00 [来週の水曜日]"},
        {"先週金曜日", "2026-07-10 12:00 [先週金曜日]"},
        {"다음 주 수요일", "2026-07-22 12:00 [다음 주 수요일]"},
        {"지난주 금요일", "2026-07-10 12:00 [지난주 금요일]"},
        {"下下周一", "2026-07-27 12:00 [下下周一]"},
        // The European forms keep reading forward from today.
        {"next wednesday", "2026-07-15 12:00 [next wednesday]"},
    };
    expect_all(std::begin(cases), std::end(cases), *monday);
}

TEST(Grammar, calendar_and_numeric_dates) {
    // A date without a year stays in 2026 even when it has passed, so "5 de mayo" is 5 May 2026.
    // "5/6" could be a fraction and is left alone, while two digits on either side are enough, as
    // in "12/5". "31/2" names no real day and gives nothing.
    const Case cases[] = {
        {"5 de mayo", "2026-05-05 12:00 [5 de mayo]"},
        {"May 5th, 2026", "2026-05-05 12:00 y [May 5th, 2026]"},
        {"5. Mai 2027", "2027-05-05 12:00 y [5. Mai 2027]"},
        {"1er mars", "2026-03-01 12:00 [1er mars]"},
        {"5月5日", "2026-05-05 12:00 [5月5日]"},
        {"五月五日", "2026-05-05 12:00 [五月五日]"},
        {"in may", ""},
        {"in March", "2026-03-01 12:00 [March]"},
        {"in September 2027", "2027-09-01 12:00 y [September 2027]"},
        {"5/6", ""},
        {"05/06", "2026-06-05 12:00 [05/06]"},
        {"5.6.", "2026-06-05 12:00 [5.6.]"},
        {"5.6", ""},
        {"5-6", ""},
        {"2026-07-20", "2026-07-20 12:00 y [2026-07-20]"},
        {"20/7/26", "2026-07-20 12:00 y [20/7/26]"},
        {"20/7/1", ""},
        {"31/2", ""},
        {"12/5", "2026-05-12 12:00 [12/5]"},
        {"3/4 下午", "2026-04-03 15:00 t [3/4 下午]"},
    };
    expect_all(std::begin(cases), std::end(cases), berlin());
    // The same text under the other order, to show that the setting and not the digits decides.
    EXPECT_EQ(describe("05/06", berlin(NumericOrder::Mdy)), "2026-05-06 12:00 [05/06]");
}

TEST(Grammar, clock_times_and_day_periods) {
    // "10.30" may be a plain number, so it needs "um" or "uhr" beside it. At night, 7 becomes
    // 19:00 but 2 stays 02:00. "13 pm" keeps its 24-hour value, and 25 is no hour, so nothing is
    // read. 3時間 is a length of time, not three o'clock.
    const Case cases[] = {
        {"3시 반", "2026-07-15 03:30 t bare [3시 반]"},
        {"3點半", "2026-07-15 03:30 t bare [3點半]"},
        {"3시 20분", "2026-07-15 03:20 t bare [3시 20분]"},
        {"3時間", ""},
        {"10.30", ""},
        {"um 10.30", "2026-07-15 10:30 t bare [10.30]"},
        {"10.30 uhr", "2026-07-15 10:30 t bare [10.30 uhr]"},
        {"12 am", "2026-07-15 00:00 t bare [12 am]"},
        {"12 pm", "2026-07-15 12:00 t bare [12 pm]"},
        {"7 at night", "2026-07-15 19:00 t bare [7 at night]"},
        {"2 at night", "2026-07-15 02:00 t bare [2 at night]"},
        {"13 pm", "2026-07-15 13:00 t bare [13 pm]"},
        {"25 pm", ""},
        {"at 5", "2026-07-15 05:00 t bare [5]"},
        {"5", ""},
        {"14h30", "2026-07-15 14:30 t bare [14h30]"},
        {"5 o'clock", "2026-07-15 05:00 t bare [5 o'clock]"},
    };
    expect_all(std::begin(cases), std::end(cases), berlin());
}

}  // namespace
