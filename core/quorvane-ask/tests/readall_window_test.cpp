// The time window of a read-all question and the word tests around it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "berlin_clock.hpp"
#include "planner/aggregate.hpp"
#include "readall/plan.hpp"
#include "readall/window.hpp"

namespace {

using namespace quorvane_ask::readall::plan;
using ask_test::berlin_at;
using ask_test::berlin_minute;
using quorvane_ask::AskLanguage;

TEST(ReadAllWindow, SinceAYearRunsToTheStartOfTomorrow) {
    // The time of day matters: at 10:00 on 12 March a "since" window ends at the next midnight, so
    // notes from today are included. "in 2023" closes at the end of that year instead.
    const auto now = berlin_at(date::year{2025} / 3 / 12, 10);
    const auto since = question_window("how much did i spend since 2023", now, date::Monday,
                                       tables_of(AskLanguage::En));
    ASSERT_TRUE(since);
    EXPECT_EQ(since->label, "since 2023");
    EXPECT_EQ(berlin_minute(since->start), "2023-01-01 00:00");
    EXPECT_EQ(berlin_minute(since->end), "2025-03-13 00:00");

    const auto year = question_window("how much did i spend in 2023", now, date::Monday,
                                      tables_of(AskLanguage::En));
    ASSERT_TRUE(year);
    EXPECT_EQ(year->label, "2023");
    EXPECT_EQ(berlin_minute(year->start), "2023-01-01 00:00");
    EXPECT_EQ(berlin_minute(year->end), "2024-01-01 00:00");

    // A month without a year is taken from the current one here, and the label is English although
    // the question is Japanese.
    const auto march = question_window("3月から", now, date::Monday, tables_of(AskLanguage::Ja));
    ASSERT_TRUE(march);
    EXPECT_EQ(march->label, "since March");
    EXPECT_EQ(berlin_minute(march->start), "2025-03-01 00:00");

    EXPECT_EQ(question_window("what did i buy", now, date::Monday, tables_of(AskLanguage::En)),
              std::nullopt);
}

// A number followed by a unit, or preceded by a currency sign, is an amount and not a year. The
// search goes on after such a number, so "in 2023 steps in 2024" still gives 2024. 1899 is refused
// as a year.
TEST(ReadAllWindow, ExplicitYears) {
    const struct {
        const char* text;
        std::optional<std::int32_t> year;
    } cases[] = {
        {"in 2023 steps", std::nullopt},
        {"for 2024 km", std::nullopt},
        {"in 2025 dollars", std::nullopt},
        {"$2024年", std::nullopt},
        {"in 2023 steps in 2024", 2024},
        {"in 2023?", 2023},
        {"2019年に", 2019},
        {"since 1899", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = explicit_year(c.text);
        EXPECT_EQ(found ? std::optional(found->year) : std::nullopt, c.year) << c.text;
    }
}

// A bare month means the latest one that has begun. In February 2025 November lies ahead, so it
// resolves to 2024; in November 2025 it is the current month. December, asked for in November
// 2025, is that of 2024 and ends in the following year.
TEST(ReadAllWindow, CjkMonths) {
    const auto february = berlin_at(date::year{2025} / 2 / 10, 9);
    const auto november = berlin_at(date::year{2025} / 11 / 10, 9);
    const auto last_year = cjk_month("11月", february);
    ASSERT_TRUE(last_year);
    EXPECT_EQ(last_year->label, "November");
    EXPECT_EQ(berlin_minute(last_year->start), "2024-11-01 00:00");
    EXPECT_EQ(berlin_minute(last_year->end), "2024-12-01 00:00");
    const auto this_year = cjk_month("11월", november);
    ASSERT_TRUE(this_year);
    EXPECT_EQ(berlin_minute(this_year->start), "2025-11-01 00:00");
    const auto december = cjk_month("12月", november);
    ASSERT_TRUE(december);
    EXPECT_EQ(berlin_minute(december->end), "2025-01-01 00:00");

    // A month followed by a day is a date and is passed over, so a later 4月 can still be found.
    // 13月 is different: it ends the search, and the valid month after it is not tried.
    EXPECT_EQ(cjk_month("3月5日", february), std::nullopt);
    EXPECT_EQ(cjk_month("13月と4月", february), std::nullopt);  // the first month decides
    EXPECT_TRUE(cjk_month("3月5日 4月", february));
}

// Words that merely begin like a period, such as mayor's or weekend, are replaced by as many
// spaces as they have letters, so the rest of the text keeps its position. Real periods like "last
// week" and "3 weeks" stay.
TEST(ReadAllWindow, PeriodLookalikes) {
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"gym days", "gym     "},
        {"weekend plans", "        plans"},
        {"last week", "last week"},
        {"3 weeks", "3 weeks"},
        {"every month", "every month"},
        {"the mayor's speech", "the         speech"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(without_period_lookalikes(c.text), c.out) << c.text;
    EXPECT_FALSE(is_period_word("mayor's"));
    EXPECT_FALSE(is_period_word("marching"));
    EXPECT_TRUE(is_period_word("yesterday"));
    EXPECT_FALSE(is_period_word("plumber"));
}

// A frame needs more than a question word: asking what a coffee costs is not one. In French the
// participle may stand several words after the auxiliary, but "j'ai une question" has none and
// fails.
TEST(ReadAllWindow, Frames) {
    const struct {
        const char* text;
        AskLanguage language;
        bool framed;
    } cases[] = {
        {"¿cuánto gasté?", AskLanguage::Es, true},
        {"¿cuánto cuesta un café?", AskLanguage::Es, false},
        {"сколько стоит стол", AskLanguage::Ru, false},
        {"что я ел", AskLanguage::Ru, false},  // below the length floor
        {"combien j'ai vraiment beaucoup acheté", AskLanguage::Fr, true},
        {"j'ai une question", AskLanguage::Fr, false},
        {"いくら使った", AskLanguage::Ja, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_frame(c.text, tables_of(c.language), c.language), c.framed) << c.text;
    }
}

TEST(TopicSince, Readings) {
    const auto now = berlin_at(date::year{2025} / 3 / 12, 10);
    using Kind = TopicSince::Kind;
    // The words are passed separately from the question because the result points into them: from
    // and to are indexes in this list, with to exclusive. In the first reading, 1 and 3 cover
    // "since 2023".
    const auto read = [&](const char* question, std::vector<std::string> words) {
        return topic_since(question, words, now, date::Monday);
    };
    const auto found = read("how much did i spend since 2023", {"spend", "since", "2023"});
    EXPECT_EQ(found.kind, Kind::Found);
    EXPECT_EQ(found.from, 1u);
    EXPECT_EQ(found.to, 3u);
    ASSERT_TRUE(found.window);
    EXPECT_EQ(berlin_minute(found.window->start), "2023-01-01 00:00");

    // The phrase reaches through "the start of march", so to equals 6, the length of the list, and
    // nothing is left after it.
    const auto opened = read("what did i buy since the start of march",
                             {"buy", "since", "the", "start", "of", "march"});
    EXPECT_EQ(opened.kind, Kind::Found);
    EXPECT_EQ(opened.to, 6u);

    // The year belongs to the wedding and does not say when the period starts, so the phrase is
    // refused, with a reason, instead of being read as since 2019.
    const auto event = read("what did i spend since the wedding 2019",
                            {"spend", "since", "the", "wedding", "2019"});
    EXPECT_EQ(event.kind, Kind::Unusable);
    EXPECT_EQ(event.why, TopicSince::Unusable::DatedEvent);

    const auto no_time = read("what did i buy since the move", {"buy", "since", "the", "move"});
    EXPECT_EQ(no_time.why, TopicSince::Unusable::SinceWithoutTime);
    // A "since" with nothing behind it is an ordinary word here: the result is None and not
    // Unusable.
    EXPECT_EQ(read("what has happened since", {"happened", "since"}).kind, Kind::None);
    EXPECT_EQ(read("what did i buy", {"buy"}).kind, Kind::None);
    EXPECT_EQ(read("", {}).kind, Kind::None);
}

// Once the since phrase is set aside the first question has no topic left, so it is no aggregate.
// The second still has the roof.
TEST(TopicSince, ATopicThatIsOnlyASincePhraseIsNoAggregate) {
    EXPECT_EQ(quorvane_ask::planner::v2::aggregate_match("how many times did I mention since 2023"),
              std::nullopt);
    EXPECT_TRUE(quorvane_ask::planner::v2::aggregate_match(
        "how many times did I mention the roof since 2023"));
}

}  // namespace
