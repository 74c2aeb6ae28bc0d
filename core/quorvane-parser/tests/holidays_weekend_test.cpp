/*
 * Checks the finders for holiday names and weekend idioms against fixed moments. Each line goes
 * through read, which respells it, runs the finder in both of its modes and writes the result as a
 * local time and the matched words. Many cases are about neighbours, since a hyphen, a word such
 * as "last" or a shielded span can mean that a name is no date.
 */
#include <string>

#include <gtest/gtest.h>

#include "holidays.hpp"
#include "test_support.hpp"
#include "weekend.hpp"

namespace quorvane_parser {
namespace {

using quorvane_parser::testing::at;
using quorvane_parser::testing::wall;

// Works with either finder, since both take the same arguments. A line without a match becomes
// "none", so every case is a comparison of strings.
template <class Find>
std::string read(Find find, const std::string& line, const calendar::ZonedDateTime& now, bool prefer_future,
                 sources::Protected shields = {}) {
    const auto respelled = spelling::respell_as(line, true);
    const auto m = find(respelled, now, prefer_future, shields, false);
    // The scanning mode skips only the pre-check: the same answer.
    const auto scanned = find(respelled, now, prefer_future, shields, true);
    EXPECT_EQ(m, scanned) << line;
    if (!m) return "none";
    // The offsets belong to the line as typed, not to its respelled form. That is why
    // "Saint-Sylvestre" comes back with its hyphen and capitals although the search runs on other
    // text.
    return wall(m->when) + " [" + line.substr(m->start, m->end - m->start) + "]";
}

// The expected years depend on this moment: Christmas 2026 is still ahead, while 14 February 2026
// has passed.
const auto kSpring = at("Europe/Paris", 2026, 4, 15, 10);  // a Wednesday

TEST(Holidays, table_sizes) {
    EXPECT_EQ(holidays::table().size(), 128u);
    EXPECT_EQ(holidays::table_spellings().size(), 128u);
    // Respelling lowers the case and turns the hyphen into a space, so both ways of writing the
    // name meet in one form. The fixed index also pins the order of the table.
    EXPECT_EQ(holidays::table_spellings()[15].respelled, "saint sylvestre");
}

// The prefer_future argument picks the year. From 15 April 2026, 14 February lies 60 days back or
// 305 days ahead, so true gives 2027 and false gives 2026.
TEST(Holidays, names_in_every_language) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // A hyphen joins Noël to a first name and rules it out, yet the search goes on and finds a
    // later Noël in the same line. "christmas eve" must win over the shorter "christmas", which
    // would be a day late.
    const Case cases[] = {
        {"Christmas party", "2026-12-25 12:00:00 [Christmas]"},
        {"xmas", "2026-12-25 12:00:00 [xmas]"},
        {"xmastime", "none"},
        {"Saint-Sylvestre", "2026-12-31 12:00:00 [Saint-Sylvestre]"},
        {"Saint Sylvestre", "2026-12-31 12:00:00 [Saint Sylvestre]"},
        {"à Noël", "2026-12-25 12:00:00 [Noël]"},
        {"Noël approche", "2026-12-25 12:00:00 [Noël]"},
        {"Jean-Noël arrive", "none"},
        {"Noël-Pierre arrive", "none"},
        {"Jean-Noël arrive pour Noël", "2026-12-25 12:00:00 [Noël]"},
        {"new year's eve", "2026-12-31 12:00:00 [new year's eve]"},
        {"new year’s eve", "2026-12-31 12:00:00 [new year’s eve]"},
        {"new years eve party", "2026-12-31 12:00:00 [new years eve]"},
        {"情人节快乐", "2027-02-14 12:00:00 [情人节]"},
        {"christmas eve dinner", "2026-12-24 12:00:00 [christmas eve]"},
        {"рождество", "2027-01-07 12:00:00 [рождество]"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(holidays::find_scanning, c.line, kSpring, true), c.expected) << c.line;
    // A note takes the nearest occurrence.
    EXPECT_EQ(read(holidays::find_scanning, "valentine's day", kSpring, false), "2026-02-14 12:00:00 [valentine's day]");
}

TEST(Holidays, shielded_names_are_skipped) {
    const std::string line = "\"xmas\" list before christmas";
    // Covers the first six bytes, the word xmas with both its quotes, so the search has to move on
    // to the second name.
    const quotes::Span shield[] = {{0, 6}};
    EXPECT_EQ(read(holidays::find_scanning, line, kSpring, true, shield), "2026-12-25 12:00:00 [christmas]");
}

TEST(Weekend, idioms_mean_the_coming_saturday) {
    // Only the first 19 characters are compared, the date and time, because the matched words
    // differ from line to line. "none" is shorter and simply fails to match.
    for (const char* line : {"this weekend", "next weekend", "le week-end", "週末に", "주말에는 쉬기", "am Wochenende"}) {
        EXPECT_EQ(read(weekend::find_scanning, line, kSpring, true).substr(0, 19), "2026-04-18 12:00:00") << line;
    }
    // On a Saturday the idiom already means the next one, the 25th and not the same day; the
    // Sunday after gives the 25th too.
    EXPECT_EQ(read(weekend::find_scanning, "this weekend", at("UTC", 2026, 4, 18, 9), true).substr(0, 19),
              "2026-04-25 12:00:00");
    EXPECT_EQ(read(weekend::find_scanning, "this weekend", at("UTC", 2026, 4, 19, 9), true).substr(0, 19),
              "2026-04-25 12:00:00");
    EXPECT_EQ(read(weekend::find_scanning, "주말에는", kSpring, true), "2026-04-18 12:00:00 [주말에는]");
}

TEST(Weekend, neighbours_that_mean_another_weekend_cancel_the_idiom) {
    // The cancelling word may stand before the idiom or after it, and may be joined to it without
    // a space, as in 先週末.
    for (const char* line : {"el finde pasado", "le week-end dernier", "fim de semana passado",
                             "último fim de semana", "ultimo fim de semana", "지난 주말에", "先週末に",
                             "в выходные данные"}) {
        EXPECT_EQ(read(weekend::find_scanning, line, kSpring, true), "none") << line;
    }
    // A later occurrence is still found.
    EXPECT_EQ(read(weekend::find_scanning, "le week-end dernier et le week-end", kSpring, true),
              "2026-04-18 12:00:00 [le week-end]");
}

TEST(Weekend, neighbour_words) {
    // Punctuation between the word and the idiom is skipped and the word comes back in lower case,
    // ready to be compared with a list.
    EXPECT_EQ(weekend::preceding_word("was it the (Último), "), "último");
    EXPECT_EQ(weekend::following_word("  «Pasado» mañana"), "pasado");
    EXPECT_EQ(weekend::following_word(""), "");
    const std::string_view list[] = {"último"};
    // Accents are ignored here, so ULTIMO matches "último", unlike in the CLDR lookups, where
    // "marco" does not find "março".
    EXPECT_TRUE(weekend::blocked("ULTIMO", list));
    // An idiom at the edge of a line has an empty neighbour, and that must not cancel it.
    EXPECT_FALSE(weekend::blocked("", list));
}

}  // namespace
}  // namespace quorvane_parser
