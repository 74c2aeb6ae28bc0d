// Completed-items questions that list finished work, told from those that
// name the one thing they ask about.
#include "planner/completed_items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/normalize.hpp"

namespace {

using namespace quorvane_ask::planner;

TEST(CompletedItems, NamesAnObject) {
    const struct {
        const char* question;
        bool named;
    } cases[] = {
        {"which tasks have i finished this week", false},
        {"have i finished the report", true},
        {"what did i finish for the launch", false},
        {"which project tasks have i finished", false},
        {"which design tasks plus the budget have i finished", true},
        {"which design tasks plus the errands have i finished", false},
        {"welche aufgaben habe ich erledigt", false},
        {"habe ich den bericht erledigt", true},
        {"¿he terminado el informe?", true},
        {"完成了报告吗", true},
        {"报告完成了吗", false},
        {"完成了哪些任务", false},
        {"報告書を終わった", true},
        {"何を終わった", false},
        {"보고서를 완료한 적 있어", true},
        {"끝낸 일 보여줘", false},
        {"어떤 프로젝트 끝낸 거야", true},
        {"what's done today", false},
        {"have i finished the 3rd report", true},
        {"what have i finished. the report is late", false},  // the object is in another clause
        {"", false},
        {"what's on my list", false},  // no cue at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status::completed_names_an_object(normalize::normalized(c.question), {}), c.named)
            << c.question;
    }
}

TEST(CompletedItems, CategoryWordsAreScaffolding) {
    const std::vector<quorvane_ask::AskCategoryRef> categories = {{"A", "Launch", ""}};
    EXPECT_TRUE(status::completed_names_an_object("have i finished the launch notes", {}));
    EXPECT_FALSE(status::completed_names_an_object("have i finished the launch notes", categories));
}

TEST(CompletedItems, CueLanguages) {
    const struct {
        const char* question;
        std::vector<std::string> languages;
    } cases[] = {
        {"¿qué terminé ayer?", {"es", "fr"}}, {"what's terminéx", {}},  // a whole-word cue inside a
                                                                        // longer word
        {"the uncompleted ones", {"en"}},     {"what did i finish", {"en"}}, {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status::completed_cue_languages(normalize::normalized(c.question)), c.languages)
            << c.question;
    }
}

TEST(CompletedItems, UnsettledLanguageReadsBothColumnsWithTheOthersScaffolding) {
    // Cued by Spanish and French "terminé", detected as neither: "tâches" is
    // French scaffolding and so not the object of the Spanish reading either.
    EXPECT_FALSE(status::completed_names_an_object("terminé les tâches", {}));
    EXPECT_TRUE(status::completed_names_an_object("terminé le rapport", {}));
}

}  // namespace
