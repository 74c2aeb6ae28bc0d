/*
 * Checks the wording tests that tell what kind of date a phrase holds, then how resolve uses that
 * wording to keep, move or drop a date. The wording functions take plain text and need no clock.
 * The Resolve tests share a fixture whose fixed present moment decides which dates have already
 * passed.
 */
#include "quorvane_parser/stability.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace stability = quorvane_parser::stability;
namespace calendar = quorvane_parser::calendar;
using quorvane_parser::types::ParseConfig;

TEST(Stability, year_less_absolute_dates_are_told_from_dated_and_relative_ones) {
    struct Case {
        const char* text;
        bool year_less;
    } cases[] = {
        {"March 3", true},        {"3 de marzo", true},  {"3/4", true},         {"3.4.", true},
        {"March 3rd", true},      {"3/4号", true},       {"March 3 2027", false}, {"3/4/27", false},
        {"3/4/2027", false},      {"2027年3月3日", false}, {"next friday", false}, {"tomorrow", false},
        {"Friday 3/4", false},    {"3/4/5", false},      {"2027-ready 3/4", false}, {"2027x 3/4", true},
        {"the 3rd", false},
    };
    // The year may stand anywhere in the text: in "2027-ready 3/4" the hyphen leaves 2027 a number
    // of its own, while in "2027x 3/4" the touching letter stops it counting. A weekday, as in
    // "Friday 3/4", also rules the date out.
    for (const auto& c : cases) {
        EXPECT_EQ(stability::is_year_less_absolute_date(c.text), c.year_less) << c.text;
    }
    // A letter or an underscore touching the digits makes them no date.
    EXPECT_FALSE(stability::has_numeric_date("a3/4", false));
    EXPECT_FALSE(stability::has_numeric_date("ab_3/4", false));
    EXPECT_TRUE(stability::has_numeric_date("(3/4)", false));
}

TEST(Stability, date_words_join_digits_to_the_letters_after_them) {
    EXPECT_EQ(stability::date_words("on the 3rd, at 5pm"),
              (std::vector<std::string_view>{"on", "the", "3rd", "at", "5pm"}));
    // Digits with no letter after them are no word, so both "3/4" and "9" drop out.
    EXPECT_EQ(stability::date_words("3/4 at 9"), (std::vector<std::string_view>{"at"}));
}

TEST(Stability, day_ordinals_take_two_digits_and_an_english_suffix_or_a_spelled_number) {
    EXPECT_EQ(stability::day_ordinal("3rd"), 3u);
    EXPECT_EQ(stability::day_ordinal("\uFF13rd"), 3u);
    EXPECT_EQ(stability::day_ordinal("21ST"), 21u);
    EXPECT_EQ(stability::day_ordinal("third"), 3u);
    EXPECT_FALSE(stability::day_ordinal("123rd"));
    // The suffix suits the number here; it is refused because no month has a 32nd day.
    EXPECT_FALSE(stability::day_ordinal("32nd"));
    EXPECT_FALSE(stability::day_ordinal("3x"));
}

class Resolve : public ::testing::Test {
protected:
    // Friday 10 July 2026, 08:00 in Berlin; the firing computation bakes no
    // default time unless a test turns it on.
    void SetUp() override {
        auto c = ParseConfig::at("2026-07-10T08:00:00", "Europe/Berlin");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // unset config.
        ASSERT_TRUE(c);
        config = *c;
        config.bake_default_time = false;
    }
    calendar::ZonedDateTime local(int y, unsigned m, unsigned d, int h, int min) const {
        return calendar::resolve_local(config.now.zone,
                                       calendar::make_local(date::year{y} / m / d, std::chrono::hours{h},
                                                            std::chrono::minutes{min}));
    }
    // Resolves a fresh reading with both flags on and nothing stored, passing the same moment as
    // the reading's date and as the separate date argument. It reads config at the call, so a test
    // must change config first.
    stability::Resolved fire(const calendar::ZonedDateTime& when, const char* source, bool has_time) const {
        const stability::DateReading fresh{when, std::string(source), has_time};
        return stability::resolve(true, true, {}, fresh, when, config);
    }
    ParseConfig config;
};

TEST_F(Resolve, passed_day_ordinal_moves_to_next_month_at_its_time) {
    const auto r = fire(local(2026, 7, 3, 17, 30), "the 3rd", true);
    ASSERT_TRUE(r.when);
    // 3 July lies before the fixture's 10 July, so the date goes on one month, and the wall-clock
    // time 17:30 stays.
    EXPECT_EQ(*r.when, local(2026, 8, 3, 17, 30));
    EXPECT_TRUE(r.has_time);

    // Today or later stays; a month name before the ordinal is not an ordinal.
    EXPECT_EQ(*fire(local(2026, 7, 10, 12, 0), "the 10th", false).when, local(2026, 7, 10, 12, 0));
    // "on" before the ordinal still lets it move, but "twenty" makes it part of a longer number,
    // so that date stays at 3 July although it has passed.
    EXPECT_EQ(*fire(local(2026, 7, 3, 12, 0), "on 3rd", false).when, local(2026, 8, 3, 12, 0));
    EXPECT_EQ(*fire(local(2026, 7, 3, 12, 0), "twenty 3rd", false).when, local(2026, 7, 3, 12, 0));
}

TEST_F(Resolve, year_less_date_moves_to_its_coming_occurrence_and_bakes_the_default_time) {
    config.bake_default_time = true;
    const auto r = fire(local(2026, 3, 3, 12, 0), "March 3", false);
    ASSERT_TRUE(r.when);
    // 3 March 2026 has passed, so the year goes up by one. Noon was only a filler, as has_time was
    // false; the config's default reminder time, 9:07, replaces it and has_time turns true.
    EXPECT_EQ(*r.when, local(2027, 3, 3, 9, 7));
    EXPECT_TRUE(r.has_time);
}

TEST_F(Resolve, without_settling_a_changed_reading_without_a_date_gives_none) {
    const stability::DateReading stored{local(2026, 7, 11, 12, 0), std::string("tomorrow"), false};
    const stability::DateReading fresh{std::nullopt, std::string("friday"), false};
    // The stored date belongs to "tomorrow", so it must not be carried over to the new words
    // "friday", which have no date of their own.
    const auto r = stability::resolve(false, false, stored, fresh, config.now, config);
    EXPECT_FALSE(r.when);
    EXPECT_FALSE(r.has_time);
    // The same words, in another case, keep the stored reading.
    const stability::DateReading same{std::nullopt, std::string("TOMORROW"), false};
    EXPECT_EQ(stability::resolve(false, false, stored, same, config.now, config).when, stored.when);
}

}  // namespace
