/*
 * Pins what the date readers and their primitives return for given phrases: relative durations,
 * weekday offsets, month ends and bare days of the month. Every clock is passed in as a fixed
 * moment, so no result depends on the day the tests run. The reader tests turn a match into one
 * string with `read`, which lets a single comparison cover the moment, the matched text and
 * whether a time was given. The primitives are checked directly on the byte positions they return.
 * Shield spans passed to the readers mark text whose matches must not count.
 */
#include "sources.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cldr.hpp"
#include "test_support.hpp"

namespace quorvane_parser::sources {
namespace {

using namespace std::chrono_literals;
using quorvane_parser::testing::at;
using quorvane_parser::testing::wall;

// Friday 2026-07-10 09:30 in Berlin.
const ZonedDateTime kNow = at("Europe/Berlin", 2026, 7, 10, 9, 30);

// `text` must be the very string the reader was given, since the match holds byte offsets into it.
// A match on "in 2 weeks" reads "2026-07-24 09:30:00 [in 2 weeks] t"; the closing " t" is missing
// when the phrase gave a day alone.
std::string read(std::optional<Match> m, std::string_view text) {
    if (!m) return "none";
    return wall(m->when) + " [" + std::string(text.substr(m->start, m->end - m->start)) + "]" +
           (m->has_time ? " t" : "");
}

// The counts cover the whole index: 72 templates without a first character and 187 filed under one
// make 259. A template added to the tables has to be added to these numbers too.
TEST(TemplateIndex, holds_cldr_patterns_and_built_in_templates) {
    const TemplateIndex& index = templates();
    std::size_t total = index.unprefixed.size();
    std::u32string firsts;
    for (const auto& [c, list] : index.by_first_char) {
        total += list.size();
        firsts.push_back(c);
        // A template filed under the wrong character would be missed by a lookup on the character
        // the text opens with.
        for (const auto& t : list) EXPECT_EQ(t.first_char, c);
    }
    EXPECT_EQ(total, 259u);
    EXPECT_EQ(index.unprefixed.size(), 72u);
    // The characters are collected in the order the index is walked, so this compares their order
    // as well, ascending by code point.
    EXPECT_EQ(firsts, U"dehivч半이하");
}

// `expected` is in the form `read` gives, or "none" where the phrase must be refused.
struct DurationCase {
    const char* text;
    bool prefer_future;
    const char* expected;
};

// Durations count from 09:30 on the Friday, so "in 2 and a half hours" gives 12:00. Several rows
// come in pairs that mark a limit: "in 3 mo" is read but "in three mo" is not, and without
// `prefer_future` "in 1 minute" is read but "in a minute" is not. "win 5 min" and "in 5 minx" show
// that a phrase may neither start nor end inside a word.
TEST(RelativeDuration, reads_templates_of_every_language) {
    const DurationCase cases[] = {
        {"call in 20 min", true, "2026-07-10 09:50:00 [in 20 min] t"},
        {"in 2 and a half hours", true, "2026-07-10 12:00:00 [in 2 and a half hours] t"},
        {"in an hour and a half", true, "2026-07-10 11:00:00 [in an hour and a half] t"},
        {"3 days ago", false, "2026-07-07 09:30:00 [3 days ago] t"},
        {"il y a 3 jours", false, "2026-07-07 09:30:00 [il y a 3 jours] t"},
        {"vor 3 Tagen", false, "2026-07-07 09:30:00 [vor 3 Tagen] t"},
        {"in 2 weeks", true, "2026-07-24 09:30:00 [in 2 weeks] t"},
        {"in 3 mo", true, "2026-10-10 09:30:00 [in 3 mo] t"},
        {"in three months", true, "2026-10-10 09:30:00 [in three months] t"},
        {"in three mo", true, "none"},
        {"3天後", true, "2026-07-13 09:30:00 [3天後] t"},
        {"三天后", true, "2026-07-13 09:30:00 [三天后] t"},
        {"买 3 天后", true, "2026-07-13 09:30:00 [3 天后] t"},
        {"через час", true, "2026-07-10 10:30:00 [через час] t"},
        {"dans une demi-heure", true, "2026-07-10 10:00:00 [dans une demi-heure] t"},
        {"in 1 minute", false, "2026-07-10 09:31:00 [in 1 minute] t"},
        // A one-word amount of a small unit is an idiom in a note.
        {"in a minute", false, "none"},
        {"in a day", false, "none"},
        {"in a minute", true, "2026-07-10 09:31:00 [in a minute] t"},
        {"in a day", true, "2026-07-11 09:30:00 [in a day] t"},
        {"in an hour", false, "2026-07-10 10:30:00 [in an hour] t"},
        // Ten years at most, and no number above a million.
        {"in 3651 days", true, "none"},
        {"in 121 months", true, "none"},
        {"in 2000000 seconds", true, "none"},
        {"in 99999999999999999999999 seconds", true, "none"},
        {"win 5 min", true, "none"},
        {"in 5 minx", true, "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(relative_duration(c.text, kNow, c.prefer_future, {}), c.text), c.expected) << c.text;
    }
}

// February 2026 has no 31st, so the step lands on the 28th instead of running over into March, and
// the time of day stays 18:45.
TEST(RelativeDuration, month_steps_clamp_to_the_last_day) {
    const auto jan31 = at("Europe/Berlin", 2026, 1, 31, 18, 45);
    EXPECT_EQ(read(relative_duration("in 1 month", jan31, true, {}), "in 1 month"),
              "2026-02-28 18:45:00 [in 1 month] t");
}

TEST(RelativeDuration, a_shielded_match_is_skipped_and_the_search_goes_on) {
    const std::string text = "\"in 5 min\" then in 10 min";
    // The span covers bytes 0 to 10, the first phrase with both its quotes. Had the search stopped
    // at that match, the result would be "none"; had it ignored the shield, 09:35.
    const quotes::Span shield[] = {{0, 10}};
    EXPECT_EQ(read(relative_duration(text, kNow, true, shield), text), "2026-07-10 09:40:00 [in 10 min] t");
}

// The expected 03:00 tells a calendar step from adding 24 hours: 02:30 on the 28th plus 24 hours
// would be 03:30 summer time on the 29th.
TEST(RelativeDuration, day_steps_keep_the_wall_clock_across_a_clock_change) {
    const auto before = at("Europe/Berlin", 2026, 3, 28, 2, 30);
    // 2026-03-29 02:30 does not exist: the transition.
    EXPECT_EQ(read(relative_duration("in 1 day", before, true, {}), "in 1 day"),
              "2026-03-29 03:00:00 [in 1 day] t");
}

// The `eat_` functions return the byte position after what they matched, not a length: an empty
// pattern at 1 gives 1. `whitespace_len` does return a length, here 4 from position 1: one byte
// for the space and three for U+3000. A match may not end halfway through a folded character, so
// "i" alone does not match İ, while "i" with its combining dot does and consumes the two bytes of
// İ.
TEST(Primitives, folding_and_whitespace) {
    EXPECT_EQ(eat_folded("STRASSE", 0, "strasse"), 7u);
    EXPECT_EQ(eat_folded("İx", 0, "i"), std::nullopt);  // İ folds to two characters
    EXPECT_EQ(eat_folded("İx", 0, "i\u0307"), 2u);
    EXPECT_EQ(eat_folded("abc", 1, ""), 1u);
    EXPECT_EQ(eat_folded("é", 1, ""), std::nullopt);  // not on a boundary
    EXPECT_EQ(eat_literal_ws("in  a\tfew days", 0, "in a few"), 9u);
    EXPECT_EQ(eat_literal_ws("ina few", 0, "in a few"), std::nullopt);
    EXPECT_EQ(eat_literal_ws("하루후", 0, "하루 후"), 9u);  // CJK needs no space
    EXPECT_EQ(whitespace_len("a \u3000b", 1), 4u);
}

// `end` counts bytes, so the three characters of 三十一 end at 9. One million is the last number
// accepted. "forty-ish" falls back to the word before the hyphen and ends at 5, but "fives" is
// refused because the number word runs on into another letter. For refused rows `end` is not
// compared.
TEST(Primitives, quantities) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
        std::size_t end;
    };
    const Case cases[] = {
        {"42 days", 42, 2},    {"1000000", 1000000, 7}, {"1000001", std::nullopt, 0},
        {"an hour", 1, 2},     {"twenty-one", 21, 10},  {"forty-ish", 40, 5},
        {"ninety", 90, 6},     {"seventy", std::nullopt, 0}, {"三十一日", 31, 9},
        {"fives", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto q = eat_quantity(c.text, 0);
        EXPECT_EQ(q ? std::optional(q->value) : std::nullopt, c.value) << c.text;
        if (q) {
            EXPECT_EQ(q->end, c.end) << c.text;
        }
    }
    // A letter run far longer than any number word is none, and does not keep
    // the word before its hyphen from being one.
    const std::string letters(200, 'x');
    EXPECT_FALSE(eat_quantity("one" + letters, 0));
    EXPECT_EQ(eat_quantity("forty-" + letters, 0)->end, 5u);
    EXPECT_FALSE(eat_weekday("friday" + letters, 0));
    EXPECT_EQ(eat_weekday("Friday!", 0)->weekday, 5);
    EXPECT_FALSE(eat_weekday("Fridays", 0));
    EXPECT_FALSE(eat_weekday("m", 0));
}

// A time inside the skipped hour moves to the transition itself, not an hour on: 02:30:40 becomes
// 03:00:00, not 03:30:40.
TEST(Primitives, wall_clock_and_month_ends) {
    const auto* berlin = quorvane_parser::testing::zone("Europe/Berlin");
    EXPECT_EQ(wall(*at_wall_clock(berlin, quorvane_parser::testing::local(2026, 3, 29, 2, 30, 40))),
              "2026-03-29 03:00:00");
    // A zone that skipped a whole day has no noon on it.
    const auto* apia = quorvane_parser::testing::zone("Pacific/Apia");
    EXPECT_FALSE(at_wall_clock(apia, quorvane_parser::testing::local(2011, 12, 30, 9)));
    using date::year_month_day;
    // The second argument is a step in months and carries over the year in both directions:
    // December 2026 plus 2 is February 2027, January 2026 minus 1 is December 2025. The day passed
    // in has no influence.
    EXPECT_EQ(last_day_of_month(date::year{2026} / 1 / 31, 1), year_month_day{date::year{2026} / 2 / 28});
    EXPECT_EQ(last_day_of_month(date::year{2026} / 12 / 5, 2), year_month_day{date::year{2027} / 2 / 28});
    EXPECT_EQ(last_day_of_month(date::year{2026} / 1 / 5, -1), year_month_day{date::year{2025} / 12 / 31});
}

// `now` is part of the row because the same phrase can mean another day under another clock.
struct DayCase {
    const char* text;
    ZonedDateTime now;
    bool prefer_future;
    const char* expected;
};

// On a Monday, that same Monday counts as the coming one, so "2 weeks from monday" gives July 20
// both on Sunday the 5th and on Monday the 6th. Results lie at noon and carry no " t", as the
// phrase names a day without a time. The counts 0 and 521 are refused, and "weekly" must not pass
// for "week".
TEST(WeekdayOffset, counts_weeks_from_the_coming_weekday) {
    const auto monday = at("UTC", 2026, 7, 6, 8);
    const auto sunday = at("UTC", 2026, 7, 5, 8);
    const DayCase cases[] = {
        {"2 weeks from monday", monday, true, "2026-07-20 12:00:00 [2 weeks from monday]"},
        {"2 weeks from monday", sunday, true, "2026-07-20 12:00:00 [2 weeks from monday]"},
        {"monday week", monday, true, "2026-07-13 12:00:00 [monday week]"},
        {"a week on Friday", monday, true, "2026-07-17 12:00:00 [a week on Friday]"},
        {"Montag in einer Woche", monday, true, "2026-07-13 12:00:00 [Montag in einer Woche]"},
        {"el lunes en ocho", sunday, true, "2026-07-13 12:00:00 [el lunes en ocho]"},
        {"0 weeks from monday", monday, true, "none"},
        {"521 weeks from monday", monday, true, "none"},
        {"monday weekly", monday, true, "none"},
        // The Kelvin sign lower-cases to "k", so the ASCII sieve stands aside.
        {"2 wee\u212As from monday", monday, true, "2026-07-20 12:00:00 [2 wee\u212As from monday]"},
        {"2 WEEKS FROM MONDAY", monday, true, "2026-07-20 12:00:00 [2 WEEKS FROM MONDAY]"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(weekday_offset(c.text, c.now, {}), c.text), c.expected) << c.text;
}

// Word numbers are read only where their first two letters can open one:
// every key of the table that opens with two ASCII letters and is one word or
// two joined by a hyphen (the shapes the reader reads), in any letter case,
// must still be read as its value.
TEST(Primitives, every_spelled_number_key_is_a_quantity) {
    // Setting bit 0x20 lower-cases an ASCII letter and moves no other character into a to z.
    auto ascii_letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    std::size_t checked = 0;
    for (const auto& rows : cldr::tables::SPELLED_NUMBERS) {
        for (const auto& row : rows) {
            const std::string key(row.key);
            // Skips the shapes outside this check: keys of one byte, keys not opening with two
            // ASCII letters, keys with a space and keys with more than one hyphen.
            if (key.size() < 2 || !ascii_letter(key[0]) || !ascii_letter(key[1]) || key.find(' ') != std::string::npos ||
                std::count(key.begin(), key.end(), '-') > 1)
                continue;
            const auto expected = word_number(key);
            ASSERT_TRUE(expected) << key;
            std::string upper = key, capital = key;
            // Bytes outside a to z stay as they are, so an accented letter inside a key keeps its
            // UTF-8 bytes. Clearing the bit on the first byte below is sound because the filter
            // above let through just ASCII letters there.
            for (auto& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            capital[0] = static_cast<char>(capital[0] & ~0x20);
            for (const auto& word : {key, upper, capital}) {
                // The added " days" proves that reading stops at the end of the number word and
                // does not need the text to end there.
                const auto q = eat_quantity(word + " days", 0);
                ASSERT_TRUE(q) << word;
                EXPECT_EQ(q->end, word.size()) << word;
                EXPECT_EQ(q->value, *expected) << word;
            }
            ++checked;
        }
    }
    // Fails if the filter ever skips nearly all keys, which would leave the loop passing without
    // checking much.
    EXPECT_GT(checked, 100u);
}

// The sieve in front of readers whose forms all need a word: it may only
// conclude where no reading of the text could hold the word.
TEST(AsciiWithoutWords, concludes_only_on_ascii_without_the_words_at_word_starts) {
    // True means a reader may be skipped for this text; false means just that it has to look. A
    // listed word counts as soon as a word starts with it, so "WEEKEND" is enough for "week".
    struct Case {
        std::string text;
        bool without;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"buy milk tomorrow", true},
        {"midweek meeting", true},          // inside a word
        {"2 weeks from monday", false},
        {"the WEEKEND", false},             // a word start, any case
        {"(week)", false},                  // after punctuation
        {"x-week", false},
        {"2 wee\u212As", false},            // outside ASCII: not concluded
        {"caf\u00E9 tomorrow", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_without_words(c.text, {"woche", "week"}), c.without) << c.text;
}

TEST(WeekdayOffset, a_shielded_candidate_does_not_count) {
    const std::string text = "\"2 weeks\" from monday week";
    // The span covers the quoted "2 weeks", bytes 0 to 9. The longer reading from "2 weeks" is
    // thereby ruled out, and "monday week" stands alone: Monday the 6th plus seven days.
    const quotes::Span shield[] = {{0, 9}};
    const auto monday = at("UTC", 2026, 7, 6, 8);
    EXPECT_EQ(read(weekday_offset(text, monday, shield), text), "2026-07-13 12:00:00 [monday week]");
}

// At 15:00 on July 31 the noon of that day has passed: with `prefer_future` the result moves to
// August 31, without it the passed noon stays. In "weekend of month" the word "end" does not start
// a word, so nothing matches.
TEST(EndOfMonth, moves_on_for_reminders_after_its_noon) {
    const auto last_day_evening = at("UTC", 2026, 7, 31, 15);
    EXPECT_EQ(read(end_of_month("pay by end of month", last_day_evening, true, {}), "pay by end of month"),
              "2026-08-31 12:00:00 [end of month]");
    EXPECT_EQ(read(end_of_month("pay by end of month", last_day_evening, false, {}), "pay by end of month"),
              "2026-07-31 12:00:00 [end of month]");
    EXPECT_EQ(read(end_of_month("End Of The Month", kNow, true, {}), "End Of The Month"),
              "2026-07-31 12:00:00 [End Of The Month]");
    EXPECT_EQ(read(end_of_month("weekend of month", kNow, true, {}), "weekend of month"), "none");
}

// The lead word ("on", "due", "by") is required but not part of the match, which starts at "the".
// On July 5 the 3rd has passed, so `prefer_future` picks August 3 and its absence July 3. A
// following word such as "floor" refuses the match, while "at 5pm", a full stop or a line break
// lets it stand; the 5pm itself is not read here. From September 5 the next 31st is October 31, 56
// days on.
TEST(BareDayOfMonth, needs_a_lead_an_ordinal_and_a_closing) {
    const auto fifth = at("UTC", 2026, 7, 5, 8);
    const DayCase cases[] = {
        {"due the 3rd", fifth, true, "2026-08-03 12:00:00 [the 3rd]"},
        {"due the 3rd", fifth, false, "2026-07-03 12:00:00 [the 3rd]"},
        {"due on the 7th", fifth, false, "2026-07-07 12:00:00 [the 7th]"},
        {"rent due by the 15th", fifth, true, "2026-07-15 12:00:00 [the 15th]"},
        {"on the 3rd at 5pm", fifth, true, "2026-08-03 12:00:00 [the 3rd]"},
        {"on the 3rd.", fifth, true, "2026-08-03 12:00:00 [the 3rd]"},
        {"on the twenty-first", fifth, true, "2026-07-21 12:00:00 [the twenty-first]"},
        {"on the 3RD\nmore", fifth, true, "2026-08-03 12:00:00 [the 3RD]"},
        {"on the 3rd floor", fifth, true, "none"},
        {"on the 3", fifth, true, "none"},
        {"on the 32nd", fifth, true, "none"},
        {"on the floor", fifth, true, "none"},
        {"upon the 3rd", fifth, true, "none"},
        // The 31st is looked for within 62 days, skipping short months.
        {"on the 31st", at("UTC", 2026, 9, 5), true, "2026-10-31 12:00:00 [the 31st]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(bare_day_of_month(c.text, c.now, c.prefer_future, {}), c.text), c.expected) << c.text;
}

TEST(BareDayOfMonth, a_shielded_match_is_skipped) {
    const std::string text = "\"on the 3rd\" due the 9th";
    // Bytes 0 to 12 hold the quoted phrase. July 9 lies before the clock's July 10, so the match
    // that remains moves to August 9.
    const quotes::Span shield[] = {{0, 12}};
    EXPECT_EQ(read(bare_day_of_month(text, kNow, true, shield), text), "2026-08-09 12:00:00 [the 9th]");
}

// Earliest means position in the text, not on the calendar: in the second text the 3rd stands
// first and wins, though "in 2 days" would give the earlier moment, July 12.
TEST(FirstDate, earliest_reader_wins) {
    const std::string text = "in 2 days pay on the 3rd.";
    EXPECT_EQ(read(first_date(text, kNow, true, {}), text), "2026-07-12 09:30:00 [in 2 days] t");
    const std::string later = "pay on the 3rd. in 2 days";
    EXPECT_EQ(read(first_date(later, kNow, true, {}), later), "2026-08-03 12:00:00 [the 3rd]");
    EXPECT_FALSE(first_date("nothing here", kNow, true, {}));
}

}  // namespace
}  // namespace quorvane_parser::sources
