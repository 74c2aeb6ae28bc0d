// The question language: scripts, the vote, the host's reading, and the
// consistency checks of the detection tables.
#include "quorvane_ask/localization/detect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "doctored.hpp"

namespace {

using namespace ask_test;
namespace loc = quorvane_ask::localization;
using quorvane_ask::AskLanguage;
using L = AskLanguage;

// The table runs the whole reading, with script, word vote and the host's hint together. Many rows
// are near twins that pin a boundary: "Was ist noch offen?" is German, but "Was ist the plan
// morgen?" is English, and "que tengo semana" is Spanish while "me queda semana" falls back to
// English.
TEST(DetectQuestion, shipped_tables_read_each_case) {
    struct Case {
        const char* question;
        std::optional<AskLanguage> hint;
        AskLanguage expected;
    };
    // A hint tips a weak case but does not decide alone. "cadeado do portão" is Portuguese with
    // the hint Pt, yet English with no hint or with Es. Text in Han characters without kana is
    // split too: "火曜 会議" must read as Japanese and "火曜的会议" as Chinese.
    const Case cases[] = {
        {"Привет мир", std::nullopt, L::Ru},
        {"회의 언제야", std::nullopt, L::Ko},
        {"会議はいつ", std::nullopt, L::Ja},
        {"火曜 会議", std::nullopt, L::Ja},
        {"火曜的会议", std::nullopt, L::Zh},
        {"月曜 修了", std::nullopt, L::Ja},
        {"金曜日 予定", std::nullopt, L::Ja},
        {"日曜日去哪里", std::nullopt, L::Zh},
        {"王金曜的电话", std::nullopt, L::Zh},
        {"金曜日 終了", std::nullopt, L::Ja},
        {"会议 明天", std::nullopt, L::Zh},
        {"Was steht morgen an?", std::nullopt, L::De},
        {"Was ist the plan morgen?", std::nullopt, L::En},
        {"Was ist noch offen?", std::nullopt, L::De},
        {"Recordar comprar leche mañana", std::nullopt, L::En},
        {"que tengo semana", std::nullopt, L::Es},
        {"me queda semana", std::nullopt, L::En},
        {"¿Y mañana?", std::nullopt, L::Es},
        {"resumen de ayer", std::nullopt, L::Es},
        {"Resumen de mi semana", std::nullopt, L::Es},
        {"O que está atrasado?", std::nullopt, L::Pt},
        {"Resumo da semana", std::nullopt, L::Pt},
        {"Bilan de la semaine", std::nullopt, L::Fr},
        {"l'agenda d'hier", std::nullopt, L::En},
        {"l'agenda d'hier mardi", std::nullopt, L::Fr},
        {"WAS IST DAS", std::nullopt, L::De},
        {"WAS IST DAS heute", std::nullopt, L::En},
        {"What's due this week?", std::nullopt, L::En},
        {"Hotel de la Paix notes", std::nullopt, L::En},
        {"mi resume está listo?", std::nullopt, L::En},
        {"cadeado do portão", L::Pt, L::Pt},
        {"cadeado do portão", std::nullopt, L::En},
        {"cadeado do portão", L::Es, L::En},
        {"senha do wifi", L::Pt, L::Pt},
        {"Termin am Montag", L::De, L::De},
        {"Sofía todo list", L::Es, L::En},
        {"Élise notes", L::Fr, L::En},
        {"resumen semana", L::Ru, L::En},
        {"", std::nullopt, L::En},
        {"de la", std::nullopt, L::En},
    };
    // The message shows the question but not the hint, so a failure on "cadeado do portão" can
    // come from any of its three rows.
    for (const Case& c : cases)
        EXPECT_EQ(loc::detect_question_with(c.question, c.hint), c.expected) << c.question;
}

TEST(DetectQuestion, only_the_first_500_characters_are_read) {
    // The 500 letters use up the limit, so the Cyrillic word lies beyond it and the answer stays
    // English.
    const std::string padded = std::string(500, 'x') + " Привет";
    EXPECT_EQ(loc::detect_question_with(padded, std::nullopt), L::En);
    // Three spaces and 497 letters make 500 characters, so "ж" is the 501st as written, yet it
    // must be seen. Leading spaces therefore must not count towards the limit.
    EXPECT_EQ(loc::detect_question_with("   " + std::string(497, 'x') + "ж", std::nullopt), L::Ru);
}

TEST(Detect, script_reading_alone) {
    EXPECT_EQ(loc::detect("金曜日 予定"), L::Zh);  // no Han turn without the vote's reading
    EXPECT_EQ(loc::detect("会議はいつ"), L::Ja);
    // The same sentence is Spanish in the table of detect_question_with. Here it stays English,
    // because the script alone cannot tell languages in Latin letters apart.
    EXPECT_EQ(loc::detect("Resumen de mi semana"), L::En);
    EXPECT_EQ(loc::detect("Заметка"), L::Ru);
    EXPECT_EQ(loc::detect(""), L::En);
}

TEST(QuestionTokens, folded_lowered_distinct_and_acronyms_dropped_in_mixed_case) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // The curly apostrophe becomes a straight one, so both spellings of "what's" give one token,
    // at the place of the first. "AI" goes because its text has mixed case, while "WAS IST DAS" is
    // all capitals and keeps its words. "ÉTÉ" is dropped and "ABCDE" kept although both take five
    // bytes in UTF-8, so length must be counted in letters, not bytes.
    const Case cases[] = {
        {"What’s the AI plan? what's", {"what's", "the", "plan"}},
        {"'quoted' words''", {"quoted", "words"}},
        {"WAS IST DAS", {"was", "ist", "das"}},
        {"Ask ABCDE about A1B2 and Q", {"ask", "abcde", "about", "and", "q"}},
        {"ÉTÉ était", {"était"}},
        {"über–Straße 42", {"über", "straße", "42"}},
        {"' , ?", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(loc::question_tokens(c.text), c.tokens) << c.text;
}

TEST(VoteTally, scores_rows_and_orders_them_stably) {
    // The rows come highest score first, Es with 4 before Pt with 2. The checks go by position, so
    // they depend on that order as well as on the scores.
    const loc::VoteTally tally = loc::vote_tally("Resumen de mi semana");
    ASSERT_EQ(tally.others.size(), 4u);
    EXPECT_EQ(tally.others[0].language, L::Es);
    EXPECT_EQ(tally.others[0].score, 4u);
    EXPECT_EQ(tally.others[0].own_anchors, 4u);
    EXPECT_EQ(tally.others[1].language, L::Pt);
    EXPECT_EQ(tally.others[1].score, 2u);
    // No word is present here, so the two anchors of Es come from the marks alone, and they are
    // enough to put it first.
    const loc::VoteTally marks = loc::vote_tally("¿¡?");
    EXPECT_EQ(marks.others[0].language, L::Es);
    EXPECT_EQ(marks.others[0].anchors, 2u);
    EXPECT_EQ(marks.others[1].score, 0u);
}

TEST(VoteTables, inconsistent_tables_stop_the_first_use) {
    struct Case {
        const char* what;
        std::function<void(Json&)> doctor;
        std::string message;
    };
    const Case cases[] = {
        {"an unknown recognizer",
         [](Json& d) { d["detect"]["recognizerLanguages"].push_back("it"); },
         "recognizer language code"},
        {"words of a non-voting language",
         [](Json& d) { d["detect"]["question"]["words"]["ru"] = Json::array({"и"}); },
         "detect.question.words names \"ru\", which is not a recognizer language"},
        {"marks of a non-voting language",
         [](Json& d) { d["detect"]["question"]["marks"]["ja"] = Json::array({"?"}); },
         "detect.question.marks names \"ja\", which is not a recognizer language"},
        {"a host anchor English lacks",
         [](Json& d) {
             auto& en = d["detect"]["question"]["words"]["en"];
             for (auto it = en.begin(); it != en.end(); ++it) {
                 if (*it == "am") {
                     // Erasing from the array invalidates the iterator, so the loop must be left
                     // before its next step uses it. Only the first "am" is removed.
                     en.erase(it);
                     break;
                 }
             }
         },
         "detect.question.hostAnchors.de names \"am\", which is not in both the de and the en "
         "words"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next, so each message
        // has a single cause.
        Json doc = shipped("data/strings.json");
        c.doctor(doc);
        Fed fed("data/strings.json", doc);
        EXPECT_EQ(
            panic_of([] { (void)loc::detect_question_with("Resumen de mi semana", std::nullopt); }),
            c.message)
            << c.what;
        // Nothing is kept: the next use checks again.
        EXPECT_EQ(panic_of([] { (void)loc::vote_tables(); }), c.message) << c.what;
    }
    // The last Fed was destroyed with its loop turn, so this use reads the shipped text again and
    // must succeed, even after the failed builds.
    EXPECT_EQ(panic_of([] { (void)loc::vote_tables(); }), "no panic");
}

TEST(VoteTables, a_script_row_of_an_unknown_language_stops_when_hit) {
    Json doc = shipped("data/strings.json");
    // The added row covers code points 880 to 1023, which hold the Greek letters of "Γεια". Its
    // language code is looked up only when a character falls in the range, so "plain text" still
    // reads as English with the same tables.
    doc["detect"]["scriptRanges"].push_back(
        {{"lang", "el"}, {"ranges", Json::array({Json::array({880, 1023})})}});
    Fed fed("data/strings.json", doc);
    EXPECT_EQ(loc::detect("plain text"), L::En);
    EXPECT_EQ(panic_of([] { (void)loc::detect("Γεια"); }), "script range names a language");
}

TEST(DateLocale, exact_locale_texts_only) {
    EXPECT_EQ(loc::language_for_date_locale("pt_BR"), L::Pt);
    EXPECT_EQ(loc::language_for_date_locale("en_US"), L::En);
    // There is no fallback from a near match: a hyphen for the underscore, or another region of
    // the same language, gives no value. Callers must handle the empty result.
    EXPECT_EQ(loc::language_for_date_locale("pt-BR"), std::nullopt);
    EXPECT_EQ(loc::language_for_date_locale("pt_PT"), std::nullopt);
    EXPECT_EQ(loc::language_for_date_locale(""), std::nullopt);
    EXPECT_EQ(loc::date_locale(L::Ko), "ko_KR");
}

}  // namespace
