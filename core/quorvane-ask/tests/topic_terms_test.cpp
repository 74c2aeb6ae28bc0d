// The topic a question names, and the readers that tidy topic texts.
#include "planner/topic_terms.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using namespace quorvane_ask::planner::v2;
using quorvane_ask::AskCategoryRef;
using quorvane_ask::AskLanguage;

// Question words, fillers and punctuation fall away, and what remains is lower-cased in its
// original order; std::nullopt means nothing was left to name a topic. A hyphen separates words,
// so "rendez-vous" becomes "rendez vous". The language matters: "resume" survives as a topic word
// in an English question, while "résume" goes as a request in a French one.
TEST(TopicTerms, TopicWordsInQuestionOrder) {
    const struct {
        const char* question;
        AskLanguage language;
        std::optional<std::string> topic;
    } cases[] = {
        {"where are we with the garage roof?", AskLanguage::En, "garage roof"},
        {"What did Bo say?", AskLanguage::En, "bo"},
        {"Bo?", AskLanguage::En, std::nullopt},
        {"what I paid", AskLanguage::En, "paid"},
        {"gym hours", AskLanguage::En, "gym"},
        {"quoi de neuf pour nous ?", AskLanguage::Fr, std::nullopt},
        {"o\u00f9 en est le rendez-vous", AskLanguage::Fr, "rendez vous"},
        {"\u8eca\u691c\u306b\u3064\u3044\u3066\u6559\u3048\u3066", AskLanguage::Ja, "\u8eca\u691c"},
        {"\u6559\u3048\u3066", AskLanguage::Ja, std::nullopt},
        {"su resume tiene errores?", AskLanguage::En, "resume errores"},
        {"r\u00e9sume ma semaine", AskLanguage::Fr, std::nullopt},
        {"", AskLanguage::En, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(broad_topic_terms_of(c.question, c.question, c.language), c.topic) << c.question;
    }
}

TEST(TopicTerms, UnspacedScaffoldingComesOffTheEndsOnly) {
    // Japanese has no spaces to split on, so the scaffolding is cut from the text as strings,
    // using this list.
    const auto& ja = topic_scaffolding().at(AskLanguage::Ja).unspaced;
    EXPECT_EQ(unspaced_topic("\u8eca\u691c\u306e", ja), "\u8eca\u691c");
    // Text that is scaffolding throughout becomes an empty string, not a missing value. With an
    // empty list, as in the next check, the text comes back unchanged.
    EXPECT_EQ(strip_unspaced_scaffolding("\u6559\u3048\u3066", ja), "");
    EXPECT_EQ(strip_unspaced_scaffolding("abc", {}), "abc");
    EXPECT_EQ(unspaced_topic("roof", ja), "roof");
}

TEST(TopicTerms, FirstPlacePrefersAWholeWord) {
    // The whole word at offset 12 wins over the earlier match inside "roofing" at 0. A match
    // inside a word counts only when no whole word exists, as the next check shows.
    EXPECT_EQ(first_place("roofing the roof", "roof"), 12u);
    EXPECT_EQ(first_place("roofing", "roof"), 0u);
    // A missing term gets the largest possible offset, so it compares as later than every real
    // position.
    EXPECT_EQ(first_place("x", "roof"), std::numeric_limits<std::size_t>::max());
}

TEST(TopicTerms, CategoryTailsAndWindowLeads) {
    const std::vector<AskCategoryRef> categories{{"W", "Work", ""}};
    // The category name and the notes word after it come off together. The id must be in the list:
    // "X" is not, so the text stays whole.
    EXPECT_EQ(topic_without_category("receipts work notes", "W", categories), "receipts");
    EXPECT_EQ(topic_without_category("receipts work notes", "X", categories),
              "receipts work notes");
    EXPECT_EQ(topic_without_category("receipts", "W", categories), "receipts");
    EXPECT_EQ(category_tail("work notes", categories)->id, "W");
    // The category must stand directly before the notes word; "laptop" between them breaks the
    // tail.
    EXPECT_FALSE(category_tail("work laptop notes", categories));

    const std::vector<std::string> es = {"cu\u00e1ntas", "veces", "fui",  "al",
                                         "gimnasio",     "en",    "este", "mes"};
    // The window "este mes" starts at index 6 and its lead-in "en" at 5 belongs to it, so the
    // start moves back by one. In the two checks below the start stays where it was given.
    EXPECT_EQ(window_lead(es, 6, "cu\u00e1ntas veces fui al gimnasio en este mes"), 5u);
    const std::vector<std::string> en = {"how", "often", "did", "i", "go", "in", "this", "month"};
    EXPECT_EQ(window_lead(en, 6, "how often did i go to the gym in this month"), 6u);
    EXPECT_EQ(window_lead(es, 1, "cu\u00e1ntas veces fui al gimnasio en este mes"), 1u);
}

// A pointing word counts when it stands alone or before a noun. "that the door was locked" opens a
// clause and "this week's plan" names a time, so neither refers back. No language is passed in,
// yet "Esa factura" is recognised, capital included.
TEST(TopicTerms, PointsBackThroughADeterminerOrAPronoun) {
    const struct {
        const char* topic;
        bool back;
    } cases[] = {
        {"that", true},
        {"that invoice", true},
        {"that the door was locked", false},
        {"this week's plan", false},
        {"plumber", false},
        {"", false},
        {"Esa factura", true},
    };
    for (const auto& c : cases) EXPECT_EQ(topic_points_back(c.topic), c.back) << c.topic;
}

}  // namespace
