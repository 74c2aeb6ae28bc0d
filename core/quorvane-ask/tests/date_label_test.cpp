// Full dates written from the display document's patterns, and month names.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "doctored.hpp"
#include "quorvane_ask/dates/label.hpp"

namespace {

using namespace ask_test;
namespace label = quorvane_ask::dates::label;
using quorvane_ask::AskLanguage;
using namespace std::chrono_literals;

// The second argument is wall-clock time in the zone, not UTC. The date library throws for a local
// time that a clock change skips or repeats, so the tests need times that occur exactly once.
date::zoned_time<std::chrono::milliseconds> at(const char* zone, date::local_seconds local) {
    return date::zoned_time<std::chrono::milliseconds>(zone, local);
}

// A Monday whose day and month are both one digit, so any zero padding in a label shows up.
constexpr date::local_days kMarch3 = date::local_days{date::year{2025} / 3 / 3};

TEST(FullDate, each_language_by_its_pattern) {
    struct Case {
        AskLanguage language;
        const char* expected;
    };
    // Comparison is exact: Russian needs the genitive month and a narrow no-break space before its
    // last abbreviation, and German a full stop after the day.
    const Case cases[] = {
        {AskLanguage::En, "Monday, March 3, 2025"},
        {AskLanguage::Es, "lunes, 3 de marzo de 2025"},
        {AskLanguage::Pt, "segunda-feira, 3 de março de 2025"},
        {AskLanguage::Fr, "lundi 3 mars 2025"},
        {AskLanguage::De, "Montag, 3. März 2025"},
        {AskLanguage::Ru, "понедельник, 3 марта 2025\u202Fг."},
        {AskLanguage::Zh, "2025年3月3日星期一"},
        {AskLanguage::Ja, "2025年3月3日月曜日"},
        {AskLanguage::Ko, "2025년 3월 3일 월요일"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label::full_date(at("UTC", kMarch3 + 12h), c.language), c.expected);
    }
}

TEST(FullDate, the_local_date_of_the_zone_is_labelled) {
    // 23:59 in Tokyo and 00:30 the next day there; 23:30 in New York is
    // already the next day in UTC.
    EXPECT_EQ(label::full_date(at("Asia/Tokyo", kMarch3 + 23h + 59min), AskLanguage::En),
              "Monday, March 3, 2025");
    // Half past midnight on March 4 in Tokyo is 15:30 UTC on March 3, so a label taken from the
    // UTC date would be a day early. In the New York case, 04:30 UTC on March 4, it would be a day
    // late.
    EXPECT_EQ(label::full_date(at("Asia/Tokyo", kMarch3 + 24h + 30min), AskLanguage::En),
              "Tuesday, March 4, 2025");
    EXPECT_EQ(label::full_date(at("America/New_York", kMarch3 + 23h + 30min), AskLanguage::En),
              "Monday, March 3, 2025");
}

TEST(FullDate, pattern_letters_literals_and_doubled_apostrophes) {
    Json doc = shipped("data/cldr-display.json");
    // Two apostrophes give one, both inside a quoted run and outside it, so ''yy'' prints '25'
    // with its marks. The last quote is never closed, and the rest of the pattern is then literal.
    doc["locales"]["en"]["patterns"]["dateFull"] =
        "'o''clock' h a ''yy'' MMM LLL MM L c ccc cccc EEE HH:mm dd 'open";
    Fed fed("data/cldr-display.json", doc);
    EXPECT_EQ(label::full_date(at("UTC", kMarch3 + 13h + 5min), AskLanguage::En),
              "o'clock 1 PM '25' Mar Mar 03 3 1 Mon Monday Mon 13:05 03 open");
    // Midnight separates the two clocks: h prints 12 with AM, while HH prints 00.
    EXPECT_EQ(label::full_date(at("UTC", kMarch3), AskLanguage::En),
              "o'clock 12 AM '25' Mar Mar 03 3 1 Mon Monday Mon 00:00 03 open");
}

TEST(WideMonth, format_and_stand_alone_forms) {
    // Months count from zero, so 2 is March and 11 is December. The last argument picks the
    // stand-alone form, which differs from the form used inside a Russian date.
    EXPECT_EQ(label::wide_month(AskLanguage::Ru, 2, false), "марта");
    EXPECT_EQ(label::wide_month(AskLanguage::Ru, 2, true), "март");
    EXPECT_EQ(label::wide_month(AskLanguage::De, 0, true), "Januar");
    EXPECT_EQ(label::wide_month(AskLanguage::Es, 11, false), "diciembre");
}

}  // namespace
