// Explicit dates in a question: month names with and without days, East
// Asian dates, ranges and ordinal days, resolved around a fixed "now".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "berlin_clock.hpp"
#include "dates/window.hpp"
#include "doctored.hpp"

namespace {

using namespace quorvane_ask::dates::window;
using quorvane_ask::calendar::ZonedDateTime;
using namespace date;

// Berlin noon keeps "now" well away from midnight, so the calendar day is the same in UTC.
ZonedDateTime noon(year_month_day day) {
    return ask_test::berlin_at(day, 12);
}

// Returns the Berlin date together with the minute. This is why check appends " 00:00": a window
// must begin and end at local midnight, in summer time too.
std::string local_day(quorvane_ask::calendar::Instant utc) {
    return ask_test::berlin_minute(utc);
}

// The end is exclusive, so a single day ends on the date after it. A case that leaves out now is
// resolved from March 10, 2025.
struct Case {
    const char* question;
    bool forward;
    const char* label;  // nullptr: no window
    const char* start;
    const char* end;
    year_month_day now = 2025_y / March / 10;
};

void check(const Case& c) {
    const auto got = window(c.question, noon(c.now), c.forward);
    if (!c.label) {
        EXPECT_FALSE(got) << c.question << " gave " << got->label;
        // Start and end are not read when no window is expected, so those rows may leave them
        // empty.
        return;
    }
    // A failed assertion leaves only this helper, and the caller's loop goes on with the next
    // case.
    ASSERT_TRUE(got) << c.question;
    EXPECT_EQ(got->label, c.label) << c.question;
    EXPECT_EQ(local_day(got->start), std::string(c.start) + " 00:00") << c.question;
    EXPECT_EQ(local_day(got->end), std::string(c.end) + " 00:00") << c.question;
}

TEST(DateWindow, MonthStemsWithAndWithoutDays) {
    // Without forward, the latest date that has already begun is chosen: from March 10, 2025,
    // "march 20" means 2024 but "march 5" means 2025. With forward, "march 5" moves on to 2026.
    // "may" alone is too common a word and needs a day or a preposition. February 30 rolls over by
    // two days to March 2, since that February has 28, while day 0 or 32 discards the whole
    // reference instead of falling back to the month.
    const Case cases[] = {
        {"on may 3", false, "May 3", "2024-05-03", "2024-05-04"},
        {"may i see my notes", false, nullptr, "", ""},
        {"in may", false, "May", "2024-05-01", "2024-06-01"},
        {"to may", true, "May", "2025-05-01", "2025-06-01"},
        {"jan 5", false, "Jan 5", "2025-01-05", "2025-01-06"},
        {"jan", false, nullptr, "", ""},
        {"3 de marzo", false, "Mar 3", "2025-03-03", "2025-03-04"},
        {"march 3rd, 2024", false, "Mar 3", "2024-03-03", "2024-03-04"},
        {"5 march 2023", false, "Mar 5", "2023-03-05", "2023-03-06"},
        {"\u043c\u0430\u0440\u0442\u0430", false, "March", "2025-03-01", "2025-04-01"},
        {"15 \u044f\u043d\u0432\u0430\u0440\u044f", false, "Jan 15", "2025-01-15", "2025-01-16"},
        {"marching", false, nullptr, "", ""},
        {"5march", false, "Mar 5", "2025-03-05", "2025-03-06"},
        {"march 20", false, "Mar 20", "2024-03-20", "2024-03-21"},
        {"april", false, "April", "2024-04-01", "2024-05-01"},
        {"march 5", true, "Mar 5", "2026-03-05", "2026-03-06"},
        {"march 10", true, "Mar 10", "2025-03-10", "2025-03-11"},  // today stays
        {"february 30", false, "Mar 2", "2025-03-02", "2025-03-03"},
        {"march 0", false, nullptr, "", ""},  // a day out of range gives no reference
        {"jan 32", false, nullptr, "", ""},
        {"march \u0663", false, "March", "2025-03-01", "2025-04-01"},  // other digits do not read
        {"sept 9 at noon", false, "Sep 9", "2024-09-09", "2024-09-10"},
        {"", false, nullptr, "", ""},
    };
    for (const Case& c : cases) check(c);
}

TEST(DateWindow, EastAsianDatesAndOrdinals) {
    // Month 13 rolls over into January of the next year. A bare ordinal takes its month from now:
    // the 12th has not come yet on March 10, so it means February 12. Looking forward from April
    // 10, the 31st overruns April's 30 days and becomes May 1. Ordinals outside 1 to 31 give
    // nothing.
    const Case cases[] = {
        {"2024\u5e743\u67085\u65e5", false, "Mar 5", "2024-03-05", "2024-03-06"},
        {"3\u67085\u65e5\u306e\u4e88\u5b9a", false, "Mar 5", "2025-03-05", "2025-03-06"},
        {"3\uc6d4 20\uc77c", false, "Mar 20", "2024-03-20", "2024-03-21"},
        {"13\u67085\u65e5", true, "Jan 5", "2026-01-05", "2026-01-06"},
        {"3\u67080\u65e5", false, nullptr, "", ""},
        {"on the 5th", false, "Mar 5", "2025-03-05", "2025-03-06"},
        {"on the 12th", false, "Feb 12", "2025-02-12", "2025-02-13"},
        {"on the 31st", true, "May 1", "2025-05-01", "2025-05-02", 2025_y / April / 10},
        {"on the 32nd", false, nullptr, "", ""},
        {"on the 0th", false, nullptr, "", ""},
    };
    for (const Case& c : cases) check(c);
}

TEST(DateWindow, RangesNeedAConnectorAndRunForward) {
    // Both sides need a month, and a real connector must stand between them, otherwise only the
    // first date counts. An end that would fall before the start moves to the next year: "march 5
    // to march 3" runs until March 4, 2026, exclusive. A year written on one side applies to the
    // other as well, so "march 3 to march 5, 2023" also starts in 2023.
    const Case cases[] = {
        {"from march 3 to march 5", false, "Mar 3 \u2013 Mar 5", "2025-03-03", "2025-03-06"},
        {"march 3 and march 5", false, "Mar 3", "2025-03-03", "2025-03-04"},
        {"march 3 to 5", false, "Mar 3", "2025-03-03", "2025-03-04"},
        {"march 5 to march 3", false, "Mar 5 \u2013 Mar 3", "2025-03-05", "2026-03-04"},
        {"march 3 to march 3", false, "Mar 3 \u2013 Mar 3", "2025-03-03", "2025-03-04"},
        {"march to may", false, "March \u2013 May", "2025-03-01", "2025-06-01"},
        {"march 3, 2024 to march 5", false, "Mar 3 \u2013 Mar 5", "2024-03-03", "2024-03-06"},
        {"march 3 to march 5, 2023", false, "Mar 3 \u2013 Mar 5", "2023-03-03", "2023-03-06"},
        {"march 3 ~ march 5", false, "Mar 3 \u2013 Mar 5", "2025-03-03", "2025-03-06"},
        {"3\u67083\u65e5\u304b\u30893\u67085\u65e5", false, "Mar 3 \u2013 Mar 5", "2025-03-03",
         "2025-03-06"},
        {"march 2024 to april", false, "March", "2025-03-01",
         "2025-04-01"},  // a year needs a day first
    };
    for (const Case& c : cases) check(c);
}

TEST(DateWindow, AnEastAsianDateWinsATieWithAMonthStem) {
    ask_test::Json doc = ask_test::shipped("data/months.json");
    // The added stem matches the opening of the East Asian date but claims month 4. It stands
    // first in the table, so the label tells which reading won: "Mar 5" for the full date, "April"
    // for the stem.
    auto& rows = doc["monthStems"]["rows"];
    rows.insert(rows.begin(), ask_test::Json{{"stem", "3\u6708"},
                                             {"lang", "zh"},
                                             {"month", 4},
                                             {"needsDay", false},
                                             {"prefix", true},
                                             {"risky", false}});
    ask_test::Fed fed("data/months.json", doc);
    const auto now = noon(2025_y / March / 10);
    const auto tie = first_reference("3\u67085\u65e5", 0, now, false);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->label, "Mar 5");
    // The preference holds only for matches at the same position. Here "april" begins earlier and
    // is returned first.
    const auto earlier = first_reference("april 3\u67085\u65e5", 0, now, false);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->label, "April");
    EXPECT_EQ(earlier->match_start, 0u);
}

TEST(DateWindow, ReferencesCarryTheirSpanAndYearFlag) {
    const auto now = noon(2025_y / March / 10);
    const auto r = first_reference("due 3 de marzo de 2024!", 0, now, false);
    ASSERT_TRUE(r);
    // Offsets count bytes, and the end is exclusive: "due " takes up 0 to 3. In the second text,
    // "march 3rd, 2024" is 15 bytes long, so its end is 15.
    EXPECT_EQ(r->match_start, 4u);
    EXPECT_EQ(std::string("due 3 de marzo de 2024!")
                  .substr(r->match_start, r->match_end - r->match_start),
              "3 de marzo");  // the year after "de" is not read
    EXPECT_FALSE(r->explicit_year);
    const auto y = first_reference("march 3rd, 2024 and", 0, now, false);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->match_end, 15u);
    EXPECT_TRUE(y->explicit_year);
    // Starting past the end of a five-byte text gives no reference.
    EXPECT_FALSE(first_reference("march", 6, now, false));
    EXPECT_EQ(day_label(noon(2025_y / September / 30)), "Sep 30");
}

TEST(RangeConnector, WordsAndDashesOnly) {
    // The whole gap must consist of connectors, with spaces allowed between them. Up to three in a
    // row pass here, as in "to - until", while four are refused, and so are blanks alone or a
    // stray "and".
    const struct {
        const char* between;
        bool joins;
    } cases[] = {
        {" to ", true},         {" - ", true}, {"bis", true},        {"\u304b\u3089", true},
        {"\u2013", true},       {"--~", true}, {"to - until", true}, {" and ", false},
        {", ", false},          {"", false},   {"   ", false},       {"to and", false},
        {"to to to to", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_range_connector(c.between), c.joins) << '"' << c.between << '"';
}

TEST(DateWindow, AnyTextGetsAnAnswer) {
    const auto now = noon(2025_y / March / 10);
    std::string big;
    // The emoji, followed by a skin-tone modifier, sits between "to" and the next "march", so
    // multi-byte text falls inside each gap that is examined.
    for (int i = 0; i < 1000; ++i) big += "march 3 to \U0001F44D\U0001F3FD";
    EXPECT_TRUE(window(big, now, false));
    // The explicit length of 9 is needed because the text starts with a zero byte, which would
    // otherwise end it at once. It covers two control bytes, a space and two three-byte signs.
    EXPECT_FALSE(window(std::string("\0\x01 \uff01\uff1f", 9), now, false));
    // A digit run far too long for any integer type must be turned down without being read as a
    // day.
    EXPECT_FALSE(window(std::string(10000, '9'), now, false));
}

}  // namespace
