// Read-all recognition: which questions only every matching note can
// answer, with their measure, amount kind, money flag, topic and window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "berlin_clock.hpp"
#include "quorvane_ask/readall/recognition.hpp"

namespace {

using namespace quorvane_ask::readall::plan;
using M = ReadAllMeasure;

// The question is passed for both text arguments. The clock stands at 12 March 2025, 10:00 in
// Berlin, with weeks starting on Monday, so a phrase like "this year" has a fixed meaning.
std::optional<ReadAllPlan> planned(const char* question) {
    return plan_asked(question, question, ask_test::berlin_at(date::year{2025} / 3 / 12, 10),
                      date::Monday);
}

// Near pairs show where the gates lie: "longest run" is a measure but "longest wait" is not, and
// "how many" gives Total for tickets bought but Count for concerts attended. An empty expectation
// means there must be no plan.
TEST(ReadAllRecognition, MeasuresAndGates) {
    const struct {
        const char* question;
        std::optional<M> measure;
    } cases[] = {
        {"how many times did I mention the landlord?", std::nullopt},  // the aggregate route's
        {"how many times did I go to the gym this year?", M::Count},
        {"how old is the boiler?", std::nullopt},
        {"how much is the subscription?", std::nullopt},
        {"how many tickets did I buy for the show?", M::Total},
        {"how many concerts did I go to?", M::Count},
        {"most expensive dinner", M::Max},
        {"longest run", M::Max},
        {"longest wait", std::nullopt},
        {"when did I first see the dentist?", M::Earliest},
        {"earliest flight", std::nullopt},
        {"list all?", std::nullopt},
        {"what did I spend since the wedding 2019", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plan = planned(c.question);
        // A missing plan becomes an empty measure, so one comparison covers both kinds of case.
        EXPECT_EQ(plan ? std::optional(plan->measure) : std::nullopt, c.measure) << c.question;
    }
}

TEST(ReadAllRecognition, NeutralPhrasesAreBlankedFirst) {
    const auto plan = planned("what did I spend at least?");
    // "at least" must not be read as a question for the smallest amount. Either no plan or another
    // measure will do.
    EXPECT_TRUE(!plan || plan->measure != M::Min);
}

TEST(ReadAllRecognition, KindMoneyTopicAndWindow) {
    const auto roof = planned("how much did I spend on the roof this year?");
    ASSERT_TRUE(roof);
    EXPECT_EQ(roof->measure, M::Total);
    EXPECT_EQ(roof->kind, AmountKind::Paid);
    EXPECT_TRUE(roof->money);
    // The topic keeps neither the words around it nor the period, which goes into the window.
    EXPECT_EQ(roof->topic, "roof");
    ASSERT_TRUE(roof->window);
    EXPECT_EQ(ask_test::berlin_minute(roof->window->start), "2025-01-01 00:00");

    const auto dinner = planned("most expensive dinner");
    ASSERT_TRUE(dinner);
    // Money is set although the question names no currency and no spending.
    EXPECT_TRUE(dinner->money);
    EXPECT_EQ(dinner->topic, "dinner");
    EXPECT_EQ(dinner->window, std::nullopt);
}

TEST(ReadAllTopic, DigitsPeriodsAndRepeats) {
    const auto year = planned("list all the receipts from 2024");
    ASSERT_TRUE(year);
    EXPECT_EQ(year->topic.find("2024"), std::string::npos);
    const auto repeated = planned("list all the quotes for the roof roof");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->topic.find("roof roof"), std::string::npos);
}

TEST(ReadAllTopic, HangulParticles) {
    const Rows& particles = compiled().hangul_particles;
    // The flag widens what may be trimmed: 사진이 loses its ending only when it is true. 집이 stays
    // whole even then, since a single syllable would be left.
    EXPECT_EQ(trim_hangul_particle("공사에", particles, false), "공사");
    EXPECT_EQ(trim_hangul_particle("집이", particles, true), "집이");
    EXPECT_EQ(trim_hangul_particle("사진이", particles, false), "사진이");
    EXPECT_EQ(trim_hangul_particle("사진이", particles, true), "사진");
    EXPECT_EQ(trim_hangul_particle("roof", particles, true), "roof");
}

TEST(ReadAllTopic, SearchTerms) {
    // Repeats are merged without regard to case. For Korean the form found in the question is
    // searched, and the bare topic joins it when the third argument holds an inflected form of it.
    EXPECT_EQ(search_terms("Roof Repair roof", "how much for the roof repair", {}),
              (std::vector<std::string>{"roof", "repair"}));
    EXPECT_EQ(search_terms("공사", "공사가 얼마나 들었어", {}),
              (std::vector<std::string>{"공사가"}));
    EXPECT_EQ(search_terms("공사", "공사가 얼마나 들었어", {{"공사에", 1}}),
              (std::vector<std::string>{"공사가", "공사"}));
    EXPECT_TRUE(search_terms("", "", {}).empty());
}

}  // namespace
