/*
 * Pins how bracketed sound markers are removed from a transcript, including ill-formed bytes and
 * calls from several threads, and how a free-form vocabulary becomes a prompt of limited length.
 */
#include "quorvane_stt/transcript_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using quorvane_stt::strip_non_speech_markers;
using quorvane_stt::vocabulary_prompt;

// Removing a marker leaves the spaces on both sides of it, so "a [X] b" keeps two; trimming
// touches the ends alone. In "[[BLANK_AUDIO]]" the inner marker goes and the remaining "[]" stays,
// as an empty pair is no marker.
TEST(NonSpeechMarkers, upper_case_markers_go_and_the_ends_are_trimmed) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {" [BLANK_AUDIO] ", ""},
        {"[Music]", "[Music]"},
        {"a [X] b", "a  b"},
        {"[MUSIC PLAYING] hello [SOUND_2]", "hello"},
        {"[]", "[]"},
        {"[_A]", "[_A]"},
        {"[1A]", "[1A]"},
        {"[A-B]", "[A-B]"},
        {"[A", "[A"},
        {"[[BLANK_AUDIO]]", "[]"},
        {"\u00a0\u3000word\u2003\n", "word"},
        {"grüße [NOISE] ünd", "grüße  ünd"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_non_speech_markers(c.text), c.expected) << c.text;
}

TEST(NonSpeechMarkers, text_that_is_not_utf8_is_taken_as_it_comes) {
    EXPECT_EQ(strip_non_speech_markers("\xff [BLANK_AUDIO] \xc3"), "\xff  \xc3");
}

TEST(NonSpeechMarkers, threads_share_the_pattern_from_the_first_call) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    // The results are sized before any thread starts, so no element moves, and each thread writes
    // its own slot without a lock.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = strip_non_speech_markers("x [A] y"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "x  y");
}

// A run of separators counts as one, and a text without terms gives nullopt rather than an empty
// prompt.
TEST(VocabularyPrompt, terms_split_at_separators_and_joined_by_single_spaces) {
    struct Case {
        std::string_view vocabulary;
        std::optional<std::string> expected;
    } cases[] = {
        {"alpha, beta\n\ngamma", "alpha beta gamma"},
        {", ,\t\n,", std::nullopt},
        {"", std::nullopt},
        {"one", "one"},
        {"Ærø;Zürich", "Ærø;Zürich"},  // only the four separators split
    };
    for (const auto& c : cases)
        EXPECT_EQ(vocabulary_prompt(c.vocabulary), c.expected) << c.vocabulary;
}

TEST(VocabularyPrompt, keeps_the_first_thirty_terms) {
    std::string vocabulary;
    std::string first_thirty;
    // Forty terms go in, and t0 to t29 are expected back, so the ten from t30 on are dropped.
    for (int i = 0; i < 40; ++i) {
        vocabulary += "t" + std::to_string(i) + ", ";
        if (i < 30) first_thirty += (i ? " t" : "t") + std::to_string(i);
    }
    EXPECT_EQ(vocabulary_prompt(vocabulary), first_thirty);
}

}  // namespace
