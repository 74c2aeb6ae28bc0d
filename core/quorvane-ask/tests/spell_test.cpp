// The spelling suggestion over a notebook's vocabulary.
#include "quorvane_ask/search/spell.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

// Texts added and taken back one at a time leave the index where a
// vocabulary made afresh from the texts that remain would be, and its
// suggestions are that vocabulary's: ties, capitals, words lowering changes
// and words of combining marks included.
TEST(SpellIndex, KeptTextByTextSuggestsAsTheVocabularyMadeAfresh) {
    const std::vector<std::string> kept = {
        "Trip to Paris with the clan",
        "blue glue and a plan",
        "Meeting notes: the meeting",
        "caf\u00E9 cafe\u0301 r\u00E9sum\u00E9",
        "\u0130stanbul trip",
        "\u6771\u4EAC\u30BF\u30EF\u30FC \uC5EC\uD589\uACC4\uD68D",
        "\u0432\u0441\u0442\u0440\u0435\u0447\u0430 \u0437\u0430\u0432\u0442\u0440\u0430",
    };
    const std::vector<std::string> dropped = {"trip trip trip", "slue flan", "meetings galore",
                                              "Blue Glue"};
    spell::Index index(3);
    for (const auto& t : dropped) index.add(t);
    for (const auto& t : kept) index.add(t);
    index.add(dropped[0]);
    for (const auto& t : dropped) index.remove(t);
    index.remove(dropped[0]);
    index.remove("a text that was never added");

    const spell::Vocabulary afresh = spell::vocabulary(kept, 3);
    EXPECT_EQ(index.vocabulary(), afresh);
    EXPECT_EQ(index.size(), afresh.size());
    for (const char* query :
         {"trpi to Parsi", "flan", "slue", "meetnig", "mxxting", "cafe\u0301", "resume",
          "\u0131stanbul", "Istanbol", "\u6771\u4EAC\u30BF\u30EF",
          "\u0432\u0441\u0442\u0435\u0440\u0447\u0430",
          "zavtra \u0437\u0430\u0432\u0442\u0440\u044B", "galore", "12345", ""}) {
        EXPECT_EQ(index.suggest(query), spell::suggest(query, afresh)) << query;
    }
    EXPECT_EQ(spell::Index::of(afresh).vocabulary(), afresh);
}

TEST(SpellIndex, CountingOnThreadsCountsAsOneAtATime) {
    std::vector<std::string> texts;
    for (int i = 0; i < 9000; ++i)
        texts.push_back(
            "Note " + std::to_string(i % 97) + " about garden" + std::to_string(i % 13) +
            (i % 3 ? " \u0432\u0441\u0442\u0440\u0435\u0447\u0430" : " Caf\u00C9 plan"));
    spell::Index threaded(3);
    threaded.add_all(texts, 4);
    EXPECT_EQ(threaded.vocabulary(), spell::vocabulary(texts, 3));
    EXPECT_EQ(threaded.suggest("gardem3 planz"),
              spell::suggest("gardem3 planz", spell::vocabulary(texts, 3)));
}

}  // namespace
