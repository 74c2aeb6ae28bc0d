// Whether an entry's text carries an open-items topic, and the label the
// shown entries give it.
#include "quorvane_ask/planner/open_items_topic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvane_ask::planner::status::OpenItemsTopic;

TEST(OpenItemsTopic, CarriedBy) {
    const struct {
        OpenItemsTopic topic;
        const char* text;
        bool carried;
    } cases[] = {
        {{{{"maya"}}}, "Send Maya the slides", true},
        {{{{"maya"}}}, "call maya's mom", true},
        {{{{"maya"}}}, "Mayan ruins tour", false},
        {{{{"maya"}}}, "mayas", false},
        {{{{"kitchen", "remodel"}}}, "remodel quote for the kitchen", true},
        {{{{"kitchen", "remodel"}}}, "kitchen tiles", false},
        {{{{"maya"}, {"lena"}}}, "ask lena", true},
        {{{{"o'clock", "call"}}}, "prepare the 5 o\u2019clock call", true},
        {{{{"민지"}}}, "민지한테 자료 보내기", true},
        {{{{"민지"}}}, "민지에게는", true},
        {{{{"민지"}}}, "민지님 일정", false},
        {{{{"дачи"}}}, "убрать на даче", true},
        {{{{"дачи"}}}, "дать ответ", false},
        {{{{"оса"}}}, "осу", false},
        {{{{"maya"}}}, "for the", false},
        {{{}}, "anything", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.topic.carried_by(c.text), c.carried) << c.text;
}

TEST(OpenItemsTopic, NamedInTheQuestionsSpelling) {
    const OpenItemsTopic topic{{{"maya"}, {"lena"}}};
    const char* question = "What do I owe Maya and Lena?";
    EXPECT_EQ(topic.named_in(question, {"Send Maya the slides", "Book dentist"}), "Maya");
    EXPECT_EQ(topic.named_in(question, {"Send Maya the slides", "Lena's birthday card"}),
              "Maya / Lena");
    EXPECT_EQ(topic.named_in(question, {}), "");
}

}  // namespace
