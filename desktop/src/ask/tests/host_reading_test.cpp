/*
 * Tests how the language of a question is worked out from its script, its length and a
 * recognizer's reading. A scripted recognizer gives one fixed answer, so the tests can place a
 * confidence exactly at or just under a limit. detect_with is tested apart from any recognizer,
 * with the reading passed in by hand. The last test runs the real Cld2Recognizer.
 */
#include "ask/host_reading.hpp"

#include <gtest/gtest.h>

namespace quorvane::ask::testing {
namespace {

using quorvane_ask::AskLanguage;
using namespace host_reading;

// Answers one hypothesis whatever the text, recording what it was asked.
class ScriptedRecognizer final : public LanguageRecognizer {
public:
    ScriptedRecognizer(std::string code, double probability)
        : code_(std::move(code)), probability_(probability) {}
    std::vector<LanguageHypothesis> hypotheses(std::string_view,
                                               std::span<const std::string> languages,
                                               std::size_t limit) const override {
        asked_languages.assign(languages.begin(), languages.end());
        asked_limit = limit;
        return {{code_, probability_}};
    }
    // Mutable because hypotheses is const. Each call replaces both values, so they show the latest
    // request only.
    mutable std::vector<std::string> asked_languages;
    mutable std::size_t asked_limit = 0;

private:
    std::string code_;
    double probability_;
};

TEST(HostReading, gives_a_language_only_when_the_reading_is_strong_and_preferred) {
    struct Case {
        const char* what;
        const char* question;
        const char* reading;
        double probability;
        std::vector<std::string> preferred;
        std::optional<AskLanguage> expected;
    };
    const char* korean = "지난주에 내가 쓴 메모를 보여줘";
    const char* german = "Was habe ich letzte Woche über das Projekt geschrieben";
    // The Korean rows carry a reading of "en" at 0.95 that must not win: the script decides, and a
    // preference list without Korean then gives no answer. For German 0.89 is refused and 0.9
    // accepted. Preferences match on the whole primary subtag without regard to case, so "PT_br"
    // fits pt but "deu-DE" does not fit de. The two-word question is English even though French is
    // read at 0.99 and preferred first.
    const Case cases[] = {
        {"Korean, preferred Korean", korean, "en", 0.95, {"ko-KR"}, AskLanguage::Ko},
        {"Korean, only English preferred", korean, "en", 0.95, {"en-US", "en"}, std::nullopt},
        {"German below the hint's confidence", german, "de", 0.89, {"de"}, std::nullopt},
        {"German at it", german, "de", 0.9, {"de-DE"}, AskLanguage::De},
        {"a region after an underscore, any case",
         "O que escrevi ontem sobre o projeto",
         "pt",
         0.97,
         {"PT_br"},
         AskLanguage::Pt},
        {"a three-letter primary subtag", german, "de", 0.99, {"deu-DE"}, std::nullopt},
        {"two ASCII words are English",
         "rendez-vous demain",
         "fr",
         0.99,
         {"fr", "en"},
         AskLanguage::En},
        {"a code outside the nine", german, "it", 0.99, {"it"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const ScriptedRecognizer recognizer(c.reading, c.probability);
        EXPECT_EQ(of_question(c.question, recognizer, c.preferred), c.expected) << c.what;
        // The request is the same in every case: the recognizer is asked even where script or
        // length settles the answer, and its list does not depend on the preferred languages.
        EXPECT_EQ(recognizer.asked_languages,
                  (std::vector<std::string>{"en", "es", "pt", "fr", "de"}))
            << c.what;
        EXPECT_EQ(recognizer.asked_limit, 2u) << c.what;
    }
}

// Unlike of_question, detect_with has no empty answer: without a reading, or with one below 0.5,
// Latin text counts as English.
TEST(HostReading, the_rule_reads_scripts_first_and_latin_readings_at_the_floor) {
    struct Case {
        const char* what;
        const char* text;
        std::optional<Reading> reading;
        AskLanguage expected;
    };
    // Kana makes the first text Japanese although it also holds kanji; kanji without kana reads as
    // Chinese. For Latin text 0.5 is still accepted and 0.49 is not.
    const Case cases[] = {
        {"kanji with kana", "先週の会議のメモ", std::nullopt, AskLanguage::Ja},
        {"kanji alone", "上周会议记录", std::nullopt, AskLanguage::Zh},
        {"a Spanish reading at the floor", "que escribi sobre el proyecto",
         Reading{AskLanguage::Es, 0.5}, AskLanguage::Es},
        {"below the floor", "que escribi sobre el proyecto", Reading{AskLanguage::Es, 0.49},
         AskLanguage::En},
        {"no reading", "que escribi sobre el proyecto", std::nullopt, AskLanguage::En},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_with(c.text, c.reading), c.expected) << c.what;
}

TEST(HostReading, rounds_the_reading_to_three_decimals) {
    // 0.8995 rounds up to 0.900, which reaches the 0.9 accepted for German above; unrounded it
    // would fall short.
    const ScriptedRecognizer recognizer("de", 0.8995);
    auto reading = read("Was habe ich gestern geschrieben", recognizer);
    ASSERT_TRUE(reading);
    EXPECT_DOUBLE_EQ(reading->confidence, 0.9);
}

TEST(HostReading, cld2_reads_a_long_german_sentence_reliably) {
    const Cld2Recognizer recognizer;
    const std::vector<std::string> languages = {"en", "es", "pt", "fr", "de"};
    const auto found = recognizer.hypotheses(
        "Gestern habe ich mit meiner Schwester über die Reise nach Hamburg gesprochen, und wir "
        "wollen im Sommer "
        "gemeinsam mit dem Zug fahren, weil das viel bequemer ist als mit dem Auto.",
        languages, 2);
    ASSERT_FALSE(found.empty());
    // The limit is an upper bound, so one hypothesis is as good as two here.
    EXPECT_LE(found.size(), 2u);
    EXPECT_EQ(found[0].code, "de");
    EXPECT_GE(found[0].probability, 0.9);
}

}  // namespace
}  // namespace quorvane::ask::testing
