/*
 * Checks the answers that are built straight from entries, without a model reply to parse.
 * Entries, the time of asking and an optional scope and total go into ListInputs, and list_answer
 * returns the ordered entries, their bullet text and a lead line. is_overdue decides what moves to
 * the front, and follow_ups picks the suggested questions. Expected leads come mostly from the
 * localization functions, so these tests check the numbers passed in more than the wording.
 */
#include "composer/list.hpp"

#include <gtest/gtest.h>

#include "composer/note_fixture.hpp"
#include "localization/render.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace {

using namespace composer_test;
namespace list = quorvane_ask::composer::list;
using quorvane_ask::AskLanguage;
using quorvane_ask::types::AskListCounts;

// All to-dos are created on July 1, which is where "noted Jul 1" comes from for an entry without a
// due date.
Entry todo(int n, std::string text, std::optional<Timestamp> due, bool done = false) {
    Entry made = entry(n, std::move(text), EntryKind::Todo, july(1));
    made.dueDate = due;
    made.done = done;
    return made;
}

std::vector<std::string> texts(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.text);
    return out;
}

TEST(IsOverdue, ComparesLocalDatesOnly) {
    const Entry due_nine = todo(1, "a", july(11, 9));
    // Nine hours past its due time the entry is still not overdue, as the day is the same. Five
    // minutes into July 12 it is.
    EXPECT_FALSE(list::is_overdue(due_nine, asked(18)));
    EXPECT_TRUE(list::is_overdue(due_nine, ask_test::berlin_at(2026_y / date::July / 12, 0, 5)));

    // 23:30 UTC on the 1st is the 2nd at UTC+2.
    const auto plus_two = date::locate_zone("Etc/GMT-2");
    // Etc zone names reverse the sign, so Etc/GMT-2 is two hours ahead of UTC.
    const Entry late = todo(2, "b", date::sys_days{2026_y / date::July / 1} + std::chrono::hours{23} +
                                        std::chrono::minutes{30});
    const auto local = [&](unsigned day, int hour) {
        return quorvane_ask::calendar::resolve_local(
            plus_two, quorvane_ask::calendar::LocalDateTime{date::local_days{2026_y / date::July / day}} +
                          std::chrono::hours{hour});
    };
    // The due day in this zone is the 2nd, so 23:00 on the 2nd is not yet overdue and midnight is.
    // Comparing UTC dates would get the first of these wrong.
    EXPECT_FALSE(list::is_overdue(late, local(2, 23)));
    EXPECT_TRUE(list::is_overdue(late, local(3, 0)));

    // A past date is not enough: a finished to-do and a reminder both stay out.
    EXPECT_FALSE(list::is_overdue(todo(3, "done", july(4), true), asked()));
    Entry reminder = todo(4, "reminder", july(10));
    reminder.kind = EntryKind::Reminder;
    EXPECT_FALSE(list::is_overdue(reminder, asked()));
}

// B and D were due before July 11 and move ahead of A and C. Within each group the entries appear
// in the order given.
TEST(ListAnswer, OverdueFirstUnlessTheOrderIsKept) {
    const std::vector<Entry> entries = {todo(1, "A", july(14)), todo(2, "B", july(9)),
                                        todo(3, "C", std::nullopt), todo(4, "D", july(10))};
    list::ListInputs inputs;
    inputs.entries = entries;
    inputs.now = asked();
    const auto answer = list::list_answer(inputs);
    ASSERT_TRUE(answer.list);
    EXPECT_EQ(texts(*answer.list), (std::vector<std::string>{"B", "D", "A", "C"}));
    EXPECT_EQ(answer.text,
              "• B — OVERDUE — was due Thu, Jul 9\n• D — OVERDUE — was due Fri, Jul 10\n"
              "• A — due Tue, Jul 14\n• C — noted Jul 1");
    // Four entries, no scope, two overdue.
    EXPECT_EQ(answer.list_lead,
              quorvane_ask::localization::lead(4, std::nullopt, 2, AskLanguage::En));
    // With keep_order set, B and D stay in place even though they are overdue.
    inputs.keep_order = true;
    EXPECT_EQ(texts(*list::list_answer(inputs).list), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(ListAnswer, LeadOfTotalWhenTheCutHidSome) {
    const std::vector<Entry> entries = {todo(1, "A", july(9)), todo(2, "B", july(14))};
    list::ListInputs inputs;
    inputs.entries = entries;
    inputs.now = asked();
    inputs.scope = "still open";
    // The total stands for the full result, 10 items with 3 overdue, of which two are passed in.
    // The lead takes its tally from here, not from the single overdue entry in the list.
    inputs.total = list::ListTotal{10, 3};
    std::string expected = quorvane_ask::localization::read_all_line(
        quorvane_ask::localization::picks::lead_of_total, AskLanguage::En, {{"m", 2}, {"n", 10}},
        {{"scope", "still open"}});
    quorvane_ask::localization::push_overdue_tail(expected, 3, AskLanguage::En);
    EXPECT_EQ(list::list_answer(inputs).list_lead, expected);
    // This pins the English wording, which the comparison above would not notice changing.
    EXPECT_NE(expected.find("2 of 10 items still open"), std::string::npos) << expected;

    // On the overdue list the tally is left out, in both lead forms.
    inputs.scope = "overdue";
    // The total now equals the two entries, so the plain lead is expected.
    inputs.total = list::ListTotal{2, 2};
    EXPECT_EQ(list::list_answer(inputs).list_lead,
              quorvane_ask::localization::lead(2, std::string("overdue"), 0, AskLanguage::En));
    // An explicit false outweighs the "overdue" scope and brings the tally back. It counts the
    // entries, where only A is late, so it is 1 and not the 2 in the total.
    inputs.overdue = false;
    EXPECT_EQ(list::list_answer(inputs).list_lead,
              quorvane_ask::localization::lead(2, std::string("overdue"), 1, AskLanguage::En));
}

// An empty result still has a list, with no entries in it, but no lead. Callers can thus tell it
// from an answer without a list.
TEST(ListAnswer, NoEntriesStillCarryTheFollowUps) {
    list::ListInputs inputs;
    inputs.now = asked();
    inputs = list::ListInputs::with_follow_ups(std::move(inputs), {"What's overdue?"});
    const auto answer = list::list_answer(inputs);
    EXPECT_EQ(answer.text, "");
    EXPECT_FALSE(answer.list_lead);
    ASSERT_TRUE(answer.list);
    EXPECT_TRUE(answer.list->empty());
    EXPECT_EQ(answer.follow_ups, (std::vector<std::string>{"What's overdue?"}));
}

TEST(FollowUps, ChosenByKindAndCounts) {
    struct Case {
        list::ListKind kind;
        AskListCounts counts;
        bool covers_overdue;
        bool skip_still_open;
        std::vector<std::string> chips;
    };
    // The flags remove questions the list already answers: skip_still_open takes the still-open
    // question out of the first row, and covers_overdue leaves no overdue question in the fourth.
    // No row expects more than three.
    const Case cases[] = {
        {list::ListKind::OpenItems, {1, 1, 1, 1}, false, true,
         {"What's overdue?", "What's due this week?", "What did I finish this week?"}},
        {list::ListKind::Completed, {0, 0, 0, 0}, false, false, {"Summarize my week"}},
        {list::ListKind::DueOrReminders, {1, 0, 1, 0}, false, false,
         {"What's overdue?", "What's still open?", "Summarize my week"}},
        {list::ListKind::DueOrReminders, {1, 1, 0, 0}, true, false, {"Summarize my week"}},
        {list::ListKind::Briefing, {1, 0, 1, 1}, false, false,
         {"What did I finish this week?", "Summarize my week"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list::follow_ups(c.kind, c.counts, AskLanguage::En, c.covers_overdue,
                                   c.skip_still_open),
                  c.chips);
    }
}

}  // namespace
