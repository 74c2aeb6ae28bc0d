/*
 * Checks how phrases for a part of a month, and for the end of the current month, are found in a
 * text and dated at noon. The cases go through read(), which flattens a match into one string, so
 * each expectation covers the date and the matched span together. Neighbouring words, shielded
 * spans and the choice between past and future are tested on top, and eat_phrase is tested
 * directly.
 */
#include "anchors.hpp"

#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quorvane_parser::anchors {
namespace {

using quorvane_parser::testing::at;
using quorvane_parser::testing::wall;

std::string read(std::string_view text, const calendar::ZonedDateTime& now, bool prefer_future,
                 sources::Protected shields = {}) {
    // The match offsets are bytes into `text`, so the bracketed part shows exactly what was
    // consumed. A right date with a span too long or too short still fails.
    const auto m = find(text, now, prefer_future, shields);
    if (!m) return "none";
    return wall(m->when) + " [" + std::string(text.substr(m->start, m->end - m->start)) + "]";
}

// A note read on 2026-02-10 keeps this year's March; so does a reminder.
const auto kFeb10 = at("Europe/Berlin", 2026, 2, 10, 9);

TEST(Anchors, month_parts_in_every_script) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Early means the 5th, mid the 15th and late or end the last day. In "early March 2030" the
    // span stops before the year and the date stays in 2026. The rows expecting "none" cover words
    // glued together, a missing hyphen in "mi mars", a number in place of a month name, and a
    // letter glued to the front.
    const Case cases[] = {
        {"Early March", "2026-03-05 12:00:00 [Early March]"},
        {"mid-March", "2026-03-15 12:00:00 [mid-March]"},
        {"mid March", "2026-03-15 12:00:00 [mid March]"},
        {"mi-mars", "2026-03-15 12:00:00 [mi-mars]"},
        {"Mitte März", "2026-03-15 12:00:00 [Mitte März]"},
        {"в середине марта", "2026-03-15 12:00:00 [в середине марта]"},
        {"finales de marzo", "2026-03-31 12:00:00 [finales de marzo]"},
        {"trip early March 2030", "2026-03-05 12:00:00 [early March]"},
        {"3월 초", "2026-03-05 12:00:00 [3월 초]"},
        {"3月上旬", "2026-03-05 12:00:00 [3月上旬]"},
        {"3月初旬", "2026-03-05 12:00:00 [3月初旬]"},  // the longer suffix wins
        {"12月下旬", "2026-12-31 12:00:00 [12月下旬]"},
        {"12月末", "2026-12-31 12:00:00 [12月末]"},
        {"end of March", "2026-03-31 12:00:00 [end of March]"},
        {"midMarch", "none"},
        {"mi mars", "none"},
        {"early 12", "none"},
        {"xearly March", "none"},
        {"x3월 초", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text, kFeb10, true), c.expected) << c.text;
}

TEST(Anchors, late_february_keeps_the_last_day_of_the_resolved_year) {
    // Read in March 2027 by a reminder: next February is 2028, a leap year.
    EXPECT_EQ(read("late February", at("UTC", 2027, 3, 10), true), "2028-02-29 12:00:00 [late February]");
    // Here the coming February is that of 2026, with 28 days, so the last day can be picked only
    // once the year is known.
    EXPECT_EQ(read("late February", at("UTC", 2026, 1, 10), true), "2026-02-28 12:00:00 [late February]");
}

TEST(Anchors, end_of_the_current_month) {
    EXPECT_EQ(read("pay end of the month", kFeb10, true), "2026-02-28 12:00:00 [end of the month]");
    EXPECT_EQ(read("月末までに", kFeb10, true), "2026-02-28 12:00:00 [月末]");
    EXPECT_EQ(read("fin de mes", kFeb10, false), "2026-02-28 12:00:00 [fin de mes]");
    // On its last day after noon a reminder moves to the next month's end.
    const auto last_evening = at("UTC", 2026, 2, 28, 15);
    EXPECT_EQ(read("end of the month", last_evening, true), "2026-03-31 12:00:00 [end of the month]");
    // Without the preference, noon on the 28th stands although it is three hours past.
    EXPECT_EQ(read("end of the month", last_evening, false), "2026-02-28 12:00:00 [end of the month]");
}

TEST(Anchors, other_months_are_not_the_current_month_end) {
    // Each text contains an end-of-month phrase; the neighbour after it ("pasado") or before it
    // ("上", "来", "下个", "지난") is what refuses it.
    for (const char* text : {"fin de mes pasado", "上月底", "来月末", "下个月底", "지난월말"}) {
        EXPECT_EQ(read(text, kFeb10, true), "none") << text;
    }
    // A blocker glued to more letters is another word.
    EXPECT_EQ(read("fin de mes pasados", kFeb10, true), "2026-02-28 12:00:00 [fin de mes]");
}

TEST(Anchors, shielded_phrases_are_skipped) {
    const std::string text = "\"mid March\" or early April";
    // The end is exclusive: two quotes and the nine bytes of "mid March" make 11, so the reader
    // has to go on to April.
    const quotes::Span shield[] = {{0, 11}};
    EXPECT_EQ(read(text, kFeb10, true, shield), "2026-04-05 12:00:00 [early April]");
}

TEST(EatPhrase, words_need_whitespace_between_them) {
    // Any run of whitespace matches the single space, and case is ignored. The result is the
    // offset after the phrase: "END", two spaces and "OF" make 7.
    EXPECT_EQ(eat_phrase("END  OF march", 0, "end of"), 7u);
    EXPECT_EQ(eat_phrase("endof march", 0, "end of"), std::nullopt);
    EXPECT_EQ(eat_phrase("x", 0, ""), std::nullopt);
}

}  // namespace
}  // namespace quorvane_parser::anchors
