// The planner's entry and route cascade: which route a question takes, and
// the periods the route plans carry.
#include "quorvane_ask/planner/cascade.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "berlin_clock.hpp"
#include "planner/recent_notes.hpp"
#include "planner/route_plans.hpp"
#include "quorvane_ask/bounds.hpp"

namespace {

using namespace quorvane_ask::planner;
using quorvane_ask::ChatMessage;
using quorvane_ask::Role;

// The relative dates in these tests count from this moment. With weeks starting on Monday, "last
// week" is 3 March up to 10 March.
const auto kNow = ask_test::berlin_at(date::year{2025} / 3 / 12, 10);  // a Wednesday

AskPlan planned(std::string_view question, const std::vector<ChatMessage>& history = {},
                const std::vector<quorvane_ask::AskCategoryRef>& categories = {}) {
    return plan_bounded(question, categories, kNow, date::Monday, history);
}

// Returns a copy, because callers pass a temporary plan and a pointer into it would dangle after
// the call. A plan on another route gives nullopt.
template <class Route>
std::optional<Route> route(const AskPlan& plan) {
    if (const Route* found = std::get_if<Route>(&plan)) return *found;
    return std::nullopt;
}

TEST(Cascade, Routes) {
    const struct {
        const char* question;
        std::size_t route;
    } cases[] = {
        {"remind me to call the bank tomorrow", 10},
        {"What's the date?", 8},
        {"date", 8},
        {"what day of the week is it?", 8},
        {"What's due today?", 3},
        {"residue: what day is it", 0},  // "due" inside a word vetoes the date test too
        {"What's on my plate?", 6},
        {"What's on my plate tomorrow?", 3},
        {"what's still open today?", 1},
        {"how many times did I mention the plumber", 11},
        {"how many notes do I have", 12},
        {"did I pay the plumber?", 13},
        {"did I call the bank last week?", 0},  // a dated did-I question goes on
        {"What did I finish?", 4},
        {"have I finished the report?", 13},
        {"which design tasks plus the budget have i finished", 0},
        {"show my reminders", 7},
        {"recap last week", 2},
        {"recap the kitchen remodel", 0},  // the rest is no bare window: the cascade goes on
        {"what did I note last week?", 2},
        {"recent notes", 9},
        {"next week?", 3},
        {"last week?", 2},
        {"today?", 3},
        {"what is the capital of portugal", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route_index(planned(c.question)), c.route) << c.question;
    }
}

// "that" can only be resolved when an earlier turn exists. With the invoice in the history the
// question is left to route 0; without it the did-I route keeps it.
TEST(Cascade, TopicDoneThatPointsBack) {
    const std::vector<ChatMessage> history = {{"the plumber's invoice", Role::User}};
    EXPECT_EQ(route_index(planned("did I pay that?", history)), 0u);
    EXPECT_EQ(route_index(planned("did I pay that?")), 13u);
}

// "missed" outranks the "next week" in the same question, so the period is overdue and ends at
// today's midnight, leaving out what is due later today. Without a window the period runs to the
// distant future.
TEST(Cascade, Labels) {
    const auto overdue = route<plan::Due>(planned("what have I missed that's due next week?"));
    ASSERT_TRUE(overdue);
    EXPECT_EQ(overdue->period.label, "overdue");
    EXPECT_EQ(ask_test::berlin_minute(overdue->period.end), "2025-03-12 00:00");

    const auto coming = route<plan::Due>(planned("anything due?"));
    ASSERT_TRUE(coming);
    EXPECT_EQ(coming->period.label, "coming up");
    EXPECT_EQ(coming->period.end, quorvane_ask::calendar::distant_future());

    const auto today = route<plan::Due>(planned("today?"));
    ASSERT_TRUE(today);
    EXPECT_EQ(today->period.label, "due today");

    const auto next = route<plan::Due>(planned("what's due next week?"));
    ASSERT_TRUE(next);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // label is left open.
    EXPECT_EQ(next->period.label.rfind("due ", 0), 0u);
}

// The start comes from the week and the end from the daypart. "this morning" stretches the period
// over the whole of 12 March, to midnight of the 13th; "last night" stops it at 04:00 on the 12th.
// The end is exclusive but the label shows the last day touched, hence "Mar 12" for both.
TEST(Cascade, APeriodBesideADaypartCoversBoth) {
    const struct {
        const char* question;
        const char* label;
        const char* start;
        const char* end;
    } cases[] = {
        {"recap last week and this morning", "Mar 3 \u2013 Mar 12", "2025-03-03 00:00",
         "2025-03-13 00:00"},
        // The night runs to 04:00 of today, past the end of the named week.
        {"recap last week and last night", "Mar 3 \u2013 Mar 12", "2025-03-03 00:00",
         "2025-03-12 04:00"},
    };
    for (const auto& c : cases) {
        const auto recap = route<plan::Summary>(planned(c.question));
        ASSERT_TRUE(recap) << c.question;
        EXPECT_EQ(recap->period.label, c.label) << c.question;
        EXPECT_EQ(ask_test::berlin_minute(recap->period.start), c.start) << c.question;
        EXPECT_EQ(ask_test::berlin_minute(recap->period.end), c.end) << c.question;
    }
}

// A reminder list may hold no other content words. "garden" is such a word until a category of
// that name is passed in; then it counts as part of the list request.
TEST(Cascade, CategoryNamesAreNoContentOfAReminderList) {
    const std::vector<quorvane_ask::AskCategoryRef> categories = {{"G", "Garden", ""}};
    EXPECT_TRUE(reminder_list_plan("my reminders garden", categories));
    EXPECT_FALSE(reminder_list_plan("my reminders garden", {}));
    // Through the whole cascade: the reminders step comes before the category step.
    const std::vector<quorvane_ask::AskCategoryRef> named = {{"G", "Garden Work", ""},
                                                             {"R", "R\u00e9novation", ""}};
    // Each question is planned with and without the categories. The dentist is no category, so
    // that question stays at 0 both times.
    const struct {
        const char* question;
        std::size_t with_categories, without;
    } cases[] = {
        {"Which reminders do I have for Garden Work?", 7, 0},
        {"mes rappels r\u00e9novation", 7, 0},
        {"which reminders do I have about the dentist?", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route_index(planned(c.question, {}, named)), c.with_categories) << c.question;
        EXPECT_EQ(route_index(planned(c.question)), c.without) << c.question;
    }
    // "the report" names one object, so there is no list of finished work to plan; "which tasks"
    // asks for the list.
    EXPECT_FALSE(completed_plan("have i finished the report", kNow, date::Monday, {}, {}));
    EXPECT_TRUE(completed_plan("which tasks have i finished", kNow, date::Monday, {}, {}));
    // The cue has to be a whole word: "denoted" contains "noted" and still must not count.
    EXPECT_FALSE(mentions_noted_recap("denoted"));
    EXPECT_TRUE(mentions_noted_recap("what did i note"));
}

// User turns are cut at 500 characters before the planner looks for a carried period. In the first
// history "last month" starts past 520 and is lost, so the recap falls back to the past 7 days. In
// the second, 480 plus 11 characters make 491, so it survives.
TEST(Cascade, UserTurnsAreBoundedAssistantTurnsNot) {
    // A carried period only lives in the part of a user turn past the bound.
    const std::string long_user = std::string(520, 'x') + " last month";
    const std::vector<ChatMessage> cut = {{long_user, Role::User}};
    const auto recap = route<plan::Summary>(planned("recap that", cut));
    ASSERT_TRUE(recap);
    EXPECT_EQ(recap->period.label, "the past 7 days");

    // Within the bound the same user turn carries its period, past a long answer.
    const std::string long_answer(600, 'a');
    const std::vector<ChatMessage> answered = {{std::string(480, 'x') + " last month", Role::User},
                                               {long_answer, Role::Assistant}};
    const auto carried = route<plan::Summary>(planned("recap that", answered));
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->period.label, "last month");

    // The 600-character answer doesn't call for bounding, since only user turns are measured.
    // Below, the same answer passes through whole while the user turn shrinks from 600 to 500,
    // each at its old index.
    EXPECT_FALSE(quorvane_ask::history_needs_bound(answered));
    const std::vector<ChatMessage> mixed = {{long_answer, Role::Assistant},
                                            {std::string(600, 'u'), Role::User}};
    const auto bounded = quorvane_ask::bounded_history(mixed);
    EXPECT_EQ(bounded[0].content, long_answer);
    EXPECT_EQ(bounded[1].content, std::string(500, 'u'));
}

// "sur" introduces a topic only as a whole word with something after it: "surtout" and a closing
// "sur" name none. "pour demain" gives a time, which isn't a topic either.
TEST(RecentNotes, TopicsAndRecapScaffolding) {
    EXPECT_TRUE(v2::recent_notes_names_a_topic("quoi de neuf sur le chantier ?",
                                               "quoi de neuf sur le chantier ?"));
    EXPECT_TRUE(v2::recent_notes_names_a_topic("quoi de neuf au sujet de la voiture",
                                               "quoi de neuf au sujet de la voiture"));
    EXPECT_FALSE(v2::recent_notes_names_a_topic("quoi de neuf surtout", "quoi de neuf surtout"));
    EXPECT_FALSE(
        v2::recent_notes_names_a_topic("quoi de neuf pour demain ?", "quoi de neuf pour demain ?"));
    EXPECT_FALSE(v2::recent_notes_names_a_topic("quoi de neuf sur", "quoi de neuf sur"));
    const auto& scaffolding = v2::recap_scaffolding();
    // Asserted first because at() throws on a missing key. For the same reason the "resumo" line
    // also proves that the key exists, with an empty set.
    ASSERT_TRUE(scaffolding.count("recap"));
    EXPECT_TRUE(scaffolding.at("recap").count("recently"));
    EXPECT_TRUE(scaffolding.at("recap").count("matin"));
    EXPECT_TRUE(scaffolding.at("resumo").empty());
    EXPECT_FALSE(scaffolding.count("summary"));
}

}  // namespace
