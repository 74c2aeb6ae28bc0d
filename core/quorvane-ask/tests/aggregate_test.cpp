// Aggregate questions: the topic and measure a question counts or dates,
// and the scope the count runs over.
#include "planner/aggregate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "berlin_clock.hpp"

namespace {

using namespace quorvane_ask::planner;
using quorvane_ask::planner::AggregateMeasure;
using v2::AggregateReading;

// The expected topic still holds its time window: "go to the gym last month" gives "gym last
// month", and aggregate_scope splits the two later. In the Chinese question the window stands
// before the verb, and the reading moves it behind the topic, "健身房 这周", so both word orders reach
// aggregate_scope as topic, then window. The last field is true in the rows that count a thing
// done and false in those that count or date a mention.
TEST(AggregateMatch, Readings) {
    const struct {
        const char* question;
        std::optional<AggregateReading> reading;
    } cases[] = {
        {"When did I last mention the dentist?",
         AggregateReading{"the dentist", AggregateMeasure::Last, false}},
        {"how many times did I mention the plumber",
         AggregateReading{"the plumber", AggregateMeasure::Count, false}},
        // The count rows come before the event rows.
        {"how many times did I mention going to the gym",
         AggregateReading{"going to the gym", AggregateMeasure::Count, false}},
        {"how many times did I go to the gym last month",
         AggregateReading{"gym last month", AggregateMeasure::Count, true}},
        {"how many times did I mention \"the plumber\"",
         AggregateReading{"the plumber", AggregateMeasure::Count, false}},
        {"¿cuántas veces fui al gimnasio la semana pasada?",
         AggregateReading{"gimnasio la semana pasada", AggregateMeasure::Count, true}},
        {"我这周去了几次健身房", AggregateReading{"健身房 这周", AggregateMeasure::Count, true}},
        {"what did I note just before the trip",
         AggregateReading{"the trip", AggregateMeasure::Before, false}},
        // Only punctuation: the later rows and measures are tried, and none fits.
        {"how many times did I mention ?!", std::nullopt},
        {"我去了几次这周", std::nullopt},
        // The lead holds this week and the window group last month.
        {"我这周去了几次健身房上个月", std::nullopt},
        {"", std::nullopt},
        {"what is the weather", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(v2::aggregate_match(c.question), c.reading) << c.question;
}

// False has two meanings here: the question counts mentions, or it is no aggregate question at
// all. A caller that needs to tell them apart has to look at aggregate_match.
TEST(AggregateMatch, CountsEventsOnlyForAnEventReading) {
    EXPECT_TRUE(v2::counts_events("how many times did I go to the gym"));
    EXPECT_FALSE(v2::counts_events("how many times did I mention the gym"));
    EXPECT_FALSE(v2::counts_events("what is the weather"));
}

TEST(CountWindow, ListsByLanguageAndColumn) {
    using quorvane_ask::calendar::Unit;
    using Window = std::optional<std::pair<std::int32_t, Unit>>;
    // A window is an offset and a unit: -1 is the unit before the current one, 0 the current one.
    EXPECT_EQ(v2::count_window("la semana pasada"), (Window{{-1, Unit::Week}}));
    EXPECT_EQ(v2::count_window("上个月"), (Window{{-1, Unit::Month}}));
    EXPECT_EQ(v2::count_window("dieses jahr"), (Window{{0, Unit::Year}}));
    EXPECT_EQ(v2::count_window("last week"), Window{});  // English is the period reader's
    // The phrase has to match an entry whole. One trailing space is enough to find nothing, so it
    // must be trimmed before the call.
    EXPECT_EQ(v2::count_window("la semana pasada "), Window{});
}

// The first three topics are the readings that the Readings test expects for the same questions,
// so the two tests together follow a question from its text to the terms and window of its count.
// A change to the form of the topic in one place has to be carried into the other.
TEST(AggregateScope, TermsWindowAndCategory) {
    const auto now = ask_test::berlin_at(date::year{2025} / 3 / 12, 10);
    // The clock stands on Wednesday 12 March 2025. With weeks starting on Monday, offset -1 is the
    // week of 3 to 9 March, offset 0 the week that began on 10 March, and month -1 is February.
    const auto week = quorvane_ask::calendar::unit_interval(quorvane_ask::calendar::Unit::Week, -1,
                                                            now, date::Monday);
    const auto month = quorvane_ask::calendar::unit_interval(quorvane_ask::calendar::Unit::Month,
                                                             -1, now, date::Monday);
    const auto this_week = quorvane_ask::calendar::unit_interval(quorvane_ask::calendar::Unit::Week,
                                                                 0, now, date::Monday);

    auto scope = v2::aggregate_scope("how many times did I go to the gym last month",
                                     "gym last month", {}, now, date::Monday);
    EXPECT_EQ(scope.terms, "gym");
    EXPECT_EQ(scope.window, month);
    EXPECT_EQ(scope.category, std::nullopt);

    scope = v2::aggregate_scope("¿cuántas veces fui al gimnasio la semana pasada?",
                                "gimnasio la semana pasada", {}, now, date::Monday);
    EXPECT_EQ(scope.terms, "gimnasio");
    EXPECT_EQ(scope.window, week);

    scope = v2::aggregate_scope("我这周去了几次健身房", "健身房 这周", {}, now, date::Monday);
    EXPECT_EQ(scope.terms, "健身房");
    EXPECT_EQ(scope.window, this_week);

    const std::vector<quorvane_ask::AskCategoryRef> categories = {{"W", "Work", ""}};
    // The word "work" finds the category by its name "Work" despite the capital, and the scope
    // carries the id "W", not the name. A category sets no window.
    scope = v2::aggregate_scope("how many times did I mention the budget in work",
                                "the budget in work", categories, now, date::Monday);
    EXPECT_EQ(scope.category, "W");
    EXPECT_EQ(scope.window, std::nullopt);

    // A one-word topic stays whole.
    scope = v2::aggregate_scope("how many times did I mention gym", "gym", {}, now, date::Monday);
    EXPECT_EQ(scope.terms, "gym");
    EXPECT_EQ(scope.window, std::nullopt);
}

TEST(AggregateScope, KindFilterFromTheTextBeforeTheTopic) {
    const auto now = ask_test::berlin_at(date::year{2025} / 3 / 12, 10);
    EXPECT_EQ(v2::aggregate_scope("how many reminders do I have about the dentist", "the dentist",
                                  {}, now, date::Monday)
                  .kind,
              category::KindFilter::Reminder);
    // The word "reminders" is in this question, but the topic passed in is not, so there is no
    // text before the topic to take a kind from and the filter stays empty.
    EXPECT_EQ(v2::aggregate_scope("how many times did I mention reminders", "the dentist", {}, now,
                                  date::Monday)
                  .kind,
              std::nullopt);
}

}  // namespace
