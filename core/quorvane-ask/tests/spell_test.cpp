// The spelling suggestion over a notebook's vocabulary.
#include "quorvane_ask/search/spell.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorvane_ask/search/highlight.hpp"

namespace {

namespace spell = quorvane_ask::search::spell;
namespace hl = quorvane_ask::search::highlight;

TEST(Spell, TheVocabularyCountsLowerCasedWordsOfTheMinimumLength) {
    const spell::Vocabulary v =
        spell::vocabulary({"Trip to Paris, trip!", "東京タワー 여행", "a-b ok trip's"}, 3);
    EXPECT_EQ(v, (spell::Vocabulary{{"paris", 1}, {"trip", 3}, {"東京タワー", 1}}));
}

TEST(Spell, OsaDistanceCountsAnExchangeOfNeighboursAsOne) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    };
    const Case cases[] = {
        {"", "", 0},         {"", "abc", 3},
        {"abc", "", 3},      {"trip", "trpi", 1},
        {"ca", "abc", 3},    {"kitten", "sitting", 3},
        {"東京", "京東", 1}, {"e\u0301a", "ae\u0301", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spell::osa_distance(hl::graphemes(c.a), hl::graphemes(c.b)), c.distance)
            << c.a << "/" << c.b;
    }
}

TEST(Spell, SuggestsTheClosestKnownWordWithinTheAllowedDistance) {
    const spell::Vocabulary v = {{"trip", 3}, {"paris", 2}, {"meeting", 1},
                                 {"plan", 1}, {"clan", 4},  {"blue", 2},
                                 {"glue", 2}, {"cat", 9},   {"12346", 5}};
    struct Case {
        const char* query;
        std::optional<std::string> suggestion;
    };
    const Case cases[] = {
        {"trpi to Paris", "trip to Paris"},  // an exchange costs 1
        {"cst", std::nullopt},               // three graphemes: never corrected
        {"trap", "trip"},
        {"trxx", std::nullopt},  // four graphemes: distance 1 only
        {"meetnig", "meeting"},
        {"mxxting", "meeting"},  // seven graphemes: distance 2
        {"mxxxing", std::nullopt},
        {"12345", std::nullopt},  // digits only are kept
        {"trip, parix?",
         "trip, paris"},  // known with punctuation kept; punctuation of a replaced word goes
        {"  Trap\t\tTO   paris\n", "trip TO paris"},
        {"flan", "clan"},  // the larger count wins a tie
        {"slue", "blue"},  // then the word that sorts first
        {"trip to paris", std::nullopt},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(spell::suggest(c.query, v), c.suggestion) << c.query;
}

}  // namespace
