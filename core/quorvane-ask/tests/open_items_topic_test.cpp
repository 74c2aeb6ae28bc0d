// Whether an entry's text carries an open-items topic, and the label the
// shown entries give it.
#include "quorvane_ask/planner/open_items_topic.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using quorvane_ask::planner::status::OpenItemsTopic;

// The outer list holds alternatives, of which one is enough; an inner list holds words that must
// all occur, in any order. So "kitchen tiles" fails for lack of remodel, while "ask lena" passes
// on the second name. Endings depend on the language: 민지 may carry 한테 or 에게는 but not 님, and дачи
// matches даче, while the three-letter оса does not match осу. An empty list of alternatives
// carries nothing.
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
    // The label takes its capital from the question, since the topic itself holds maya. Lena is
    // left out because neither entry carries that name.
    EXPECT_EQ(topic.named_in(question, {"Send Maya the slides", "Book dentist"}), "Maya");
    EXPECT_EQ(topic.named_in(question, {"Send Maya the slides", "Lena's birthday card"}),
              "Maya / Lena");
    EXPECT_EQ(topic.named_in(question, {}), "");
}

}  // namespace

namespace {

using Topic = std::optional<std::vector<std::vector<std::string>>>;

// An inner list gathers the words of one name and the outer list separates coordinated names: "the
// kitchen remodel and for Lena" gives two alternatives, the first with two words. Repeats
// collapse, and a possessive keeps its owner, so the client's launch gives client. In the French
// rows, Olivier et Claire is read with capitals but not in lower case. 형이랑 누나한테 yields no topic at
// all rather than 누나 alone.
TEST(OpenItemsTopicReader, Topics) {
    const struct {
        const char* question;
        Topic topic;
    } cases[] = {
        {"what action items do I still owe Maya?", Topic{{{"maya"}}}},
        {"what's still open for Maya and Lena?", Topic{{{"maya"}, {"lena"}}}},
        {"what's left for the kitchen remodel and for Lena",
         Topic{{{"kitchen", "remodel"}, {"lena"}}}},
        {"what do I owe Maya, for Maya?", Topic{{{"maya"}}}},
        {"anything open for Max?", std::nullopt},
        {"what's left for the client's launch?", Topic{{{"client"}}}},
        {"what's pending for Maya, please?", Topic{{{"maya"}}}},
        {"what's still open, but not for Maya?", std::nullopt},
        {"was ist noch offen für das Projekt?", Topic{{{"projekt"}}}},
        {"¿qué le debo a Elena?", Topic{{{"elena"}}}},
        {"¿qué me falta para entregar el informe?", std::nullopt},
        {"민지한테 보낼 거 남았어?", Topic{{{"민지"}}}},
        {"민지랑 지우랑 할 일", Topic{{{"민지"}, {"지우"}}}},
        {"형이랑 누나한테 보낼 거 남았어?", std::nullopt},
        {"우리랑 할 일", std::nullopt},
        {"还有哪些待办？", std::nullopt},
        {"what's open?", std::nullopt},
        {"what's open for?", std::nullopt},
        {"il me reste quoi pour Olivier et Claire", Topic{{{"olivier"}, {"claire"}}}},
        {"il me reste quoi pour olivier et claire", std::nullopt},
        {"qu'est-ce qu'il me reste avant de partir, pour Maya ?", Topic{{{"maya"}}}},
        {"qu'est-ce qu'il me reste avant de partir pour Maya ?", std::nullopt},
        {"¿qué me falta antes de ir para casa?", std::nullopt},
        {"Maya's tasks that are still open", Topic{{{"maya"}}}},
        {"what's open for Maya with a deadline", Topic{{{"maya"}}}},
        {"형과 누나한테 보낼 거", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto topic = quorvane_ask::planner::status::open_items_topic(c.question, {});
        // Wrapping the list in an optional keeps no topic apart from an empty list, and the
        // comparison fixes the order of the alternatives too.
        EXPECT_EQ(topic ? Topic{topic->alternatives} : std::nullopt, c.topic) << c.question;
    }
}

}  // namespace
