// Which category a question is about, and what is left of it without the
// category and kind words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/normalize.hpp"
#include "quorvane_ask/planner/category.hpp"

namespace {

using namespace quorvane_ask::planner;
using quorvane_ask::AskCategoryRef;
using Categories = std::vector<AskCategoryRef>;

// "Work" is also the first word of "Work trips", which puts the longest-name rule to work, and
// "Today" doubles as a date word, which gets stricter treatment.
const AskCategoryRef kWork{"W", "Work", ""};
const AskCategoryRef kTrips{"T", "Work trips", ""};
const AskCategoryRef kToday{"D", "Today", ""};

// category_plan is given normalized text, so the cases can be written with capitals and
// punctuation.
std::optional<plan::Category> plan_of(const char* question, const Categories& categories) {
    return category::category_plan(normalize::normalized(question), categories);
}

// Both names match in "work trips list" and the longer one wins. "Home" and "Gyms" have four
// letters each; "home" stands first in the question, yet G wins, so the tie goes to the earlier
// entry in the category list. "workshop" shows that a name must match as a whole word.
TEST(CategoryReference, LongestNameThenEarlierOnATie) {
    const auto got = category::category_reference("work trips list", {kWork, kTrips});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->category.id, "T");
    const AskCategoryRef home{"H", "Home", ""};
    const AskCategoryRef gym{"G", "Gyms", ""};
    EXPECT_EQ(category::category_reference("home and gyms list", {gym, home})->category.id, "G");
    EXPECT_FALSE(category::category_reference("workshop list", {kWork}));
    EXPECT_FALSE(category::category_reference("anything", {}));
}

// The last field of the plan is true for a recap and false for a plain listing. A plan needs a
// strong cue such as "in" or "category", or a recap verb, with nothing else left over: "last week"
// or the insured laptop is enough to refuse it.
TEST(CategoryPlan, StrongOrRecapAndNothingElse) {
    const Categories work{kWork};
    const struct {
        const char* question;
        Categories categories;
        std::optional<plan::Category> plan;
    } cases[] = {
        {"What's in my work list?", work, plan::Category{"W", "Work", false}},
        {"Work notes", work, std::nullopt},  // a weak cue only
        {"Summarize work", work, plan::Category{"W", "Work", true}},
        {"summarize work last week", work, std::nullopt},
        {"Is the work laptop insured in my work list?", work, std::nullopt},
        {"in today", {kToday}, plan::Category{"D", "Today", false}},
        {"today category", {kToday}, plan::Category{"D", "Today", false}},
        {"my today", {kToday}, std::nullopt},
        {"today notes", {kToday}, std::nullopt},  // no weak cue for a reserved name
    };
    for (const auto& c : cases) EXPECT_EQ(plan_of(c.question, c.categories), c.plan) << c.question;
    // The filter is looser than the plan: "Work notes" gives no plan above but still narrows to W.
    // The reserved name gets neither from the same weak cue.
    EXPECT_EQ(category::category_filter("Work notes", work), "W");
    EXPECT_EQ(category::category_filter("today notes", {kToday}), std::nullopt);
}

// A word shared by two categories scores for neither, so "garden", found in both G and Y, decides
// nothing, while "compost" belongs to G alone. "compost and hedges" scores one each for G and Y,
// and a tie gives no match. The three-letter minimum is passed over for the two-character Chinese
// word, which does count.
TEST(AboutScope, OnlyTokensOfOneCategoryScoreAndTiesGiveNothing) {
    const AskCategoryRef garden{"G", "Garden", "vegetable garden and compost heap"};
    const AskCategoryRef yard{"Y", "Yard", "front garden hedges"};
    const AskCategoryRef kids{"K", "Family", "kid \u8db3\u7403 school"};
    const Categories all{garden, yard, kids};
    EXPECT_EQ(category::about_scope_match("what about the garden", all), std::nullopt);
    EXPECT_EQ(category::about_scope_match("when do i turn the compost", all), "G");
    EXPECT_EQ(category::about_scope_match("compost and hedges", all), std::nullopt);  // a tie
    EXPECT_EQ(category::about_scope_match("the kid", all),
              std::nullopt);  // three letters never count
    EXPECT_EQ(category::about_scope_match("\u8db3\u7403", all), "K");
    EXPECT_EQ(category::about_scope_match("composting", all), std::nullopt);  // a whole word only
    EXPECT_EQ(category::about_scope_match("compost", {kWork}), std::nullopt);
}

// Mentioning notes cancels the filter even beside a reminder cue, since narrowing to reminders
// would hide the notes asked for. "taskbar" holds "task" only as part of a longer word.
TEST(KindFilter, CuesUnlessNotesAreMentioned) {
    EXPECT_EQ(category::kind_filter("my reminders"), category::KindFilter::Reminder);
    EXPECT_EQ(category::kind_filter("open tasks"), category::KindFilter::Todo);
    EXPECT_EQ(category::kind_filter("notes in my reminder"), std::nullopt);
    EXPECT_EQ(category::kind_filter("\u5f85\u529e"), category::KindFilter::Todo);
    EXPECT_EQ(category::kind_filter("taskbar"), std::nullopt);
}

// Only the cue itself goes: "My reminders about the dentist" keeps its "My". Taking "tasks" and
// "in work" out of the second text would leave just "Show my", so the text is returned unchanged.
// The category match ignores case, takes the "in" before it and closes the gap before the question
// mark. A name with a curly apostrophe is removed whole, along with the kind word and comma after
// it.
TEST(WithoutScopeWords, RemovesWholeCuesAndKeepsTheTextWhenNothingIsLeft) {
    using category::KindFilter;
    const struct {
        const char* text;
        std::optional<KindFilter> kind;
        std::optional<AskCategoryRef> category;
        const char* out;
    } cases[] = {
        {"My reminders about the dentist", KindFilter::Reminder, std::nullopt,
         "My about the dentist"},
        {"Show my tasks in work", KindFilter::Todo, kWork, "Show my tasks in work"},
        {"Dentist in WORK ?", std::nullopt, kWork, "Dentist?"},
        {"Work\u2019s notes, dentist", std::nullopt, AskCategoryRef{"W", "Work\u2019s", ""},
         "dentist"},
        {"dentist", std::nullopt, std::nullopt, "dentist"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(category::without_scope_words(c.text, c.kind, c.category), c.out) << c.text;
}

}  // namespace
