// Scopes the notebook cannot honour, open-loop questions and "did I ..."
// questions.
#include "planner/unhonoured_scope.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "planner/open_loops.hpp"

namespace {

using namespace quorvane_ask::planner::v2;
using quorvane_ask::AskCategoryRef;
using quorvane_ask::AskLanguage;
using Scope = std::optional<UnhonouredScope>;

TEST(UnhonouredScope, TagsContainersAndWindows) {
    const std::vector<AskCategoryRef> recipes = {{"R", "Recipes", ""}};
    // A very short category name guards the near-match rule: "recipe" begins with "re", but that
    // must not make it a near miss for this category.
    const std::vector<AskCategoryRef> re = {{"E", "Re", ""}};
    const struct {
        const char* question;
        // A pointer lets each row choose one of the two category lists above, which must outlive
        // the table.
        const std::vector<AskCategoryRef>* categories;
        bool scoped;
        Scope scope;
    } cases[] = {
        {"what's in #work?", &recipes, false, unhonoured::Tag{"work"}},
        {"#a", &recipes, false, std::nullopt},
        {"c# notes", &recipes, false, std::nullopt},
        {"What did I write last quarter", &recipes, false, unhonoured::Window{"last quarter"}},
        {"what did I write last week", &recipes, false, std::nullopt},
        {"¿qué anoté el mes pasado?", &recipes, false, unhonoured::Window{"mes pasado"}},
        {"#work last quarter", &recipes, false, unhonoured::Tag{"work"}},
        {"what's in my recipes list", &recipes, false, std::nullopt},
        {"what's in my recipe list", &recipes, false, unhonoured::Container{"recipe"}},
        {"what's in my garage list", &recipes, false, std::nullopt},
        {"what's in my recipe list", &re, false, std::nullopt},
        // An honoured category scope leaves containers alone, not tags or windows.
        {"what's in my recipe list", &recipes, true, std::nullopt},
        {"#work in my recipe list", &recipes, true, unhonoured::Tag{"work"}},
        {"my recipe list last quarter", &recipes, true, unhonoured::Window{"last quarter"}},
        {"", &recipes, false, std::nullopt},
    };
    // A container is reported only when it comes close to a category without naming it: "recipe"
    // does for Recipes, while "recipes" is the category itself and "garage" resembles none. A tag
    // needs a leading "#" and more than one letter, and it wins over a window in the same
    // question.
    for (const auto& c : cases) {
        EXPECT_EQ(unhonoured_scope(c.question, *c.categories, c.scoped), c.scope) << c.question;
    }
}

TEST(UnresolvedWindow, LongestCaptureWinsAndTiesKeepLanguageOrder) {
    // The season is part of the capture: stopping at "去年" would lose "冬天" and widen the window to
    // the whole year.
    EXPECT_EQ(unresolved_window("去年冬天写了什么"), "去年冬天");
    // German and English both capture "in 2019"'s year; German comes first.
    EXPECT_EQ(unresolved_window("notes in 2019"), "2019");
    // Length beats position: "two winters ago" has 15 characters against 12 for "last quarter", so
    // it wins although it comes later.
    EXPECT_EQ(unresolved_window("last quarter and two winters ago"), "two winters ago");
    EXPECT_EQ(unresolved_window("nothing here"), std::nullopt);
}

TEST(OpenLoops, TermsByDetectedLanguage) {
    // The question is English in all the calls here, and the language argument chooses the terms:
    // German has its own list, while Japanese gets the English one, starting with "i will".
    const auto german = open_loop_terms("What did I say I'd do?", AskLanguage::De);
    ASSERT_TRUE(german);
    EXPECT_EQ(german->front(), "ich muss");
    const auto japanese = open_loop_terms("What did I say I'd do?", AskLanguage::Ja);
    ASSERT_TRUE(japanese);
    EXPECT_EQ(japanese->front(), "i will");
    // The pattern must cover the whole question; the extra "tomorrow" is enough to make it an
    // ordinary one.
    EXPECT_EQ(open_loop_terms("what did I say I'd do tomorrow?", AskLanguage::En), std::nullopt);
    EXPECT_EQ(open_loop_terms("", AskLanguage::En), std::nullopt);
}

// The topic is what stands between the opening and the end, or before a closing verb as in the
// German row. Articles stay in it, and a question with nothing in that place has no topic.
TEST(TopicDone, Topics) {
    const struct {
        const char* question;
        std::optional<std::string> topic;
    } cases[] = {
        {"Did I pay the plumber?", "the plumber"},
        {"did I", std::nullopt},
        {"did I pay ?", std::nullopt},
        {"habe ich die rechnung bezahlt", "die rechnung"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(topic_done(c.question), c.topic) << c.question;
}

}  // namespace
