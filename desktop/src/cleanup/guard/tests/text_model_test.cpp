/*
 * Pins the text model that the guard's check is built on: folding, tokens, line layout, phrase
 * cover, word classes, question cues, signs and the shared word tables. Most tests run a table of
 * short texts, and the render helpers flatten tokens, classes and flags into strings so that a row
 * reads as text and its result. The later stages take their words from tokens through words_of, so
 * results line up with tokens by position.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cleanup/guard/cover.hpp"
#include "cleanup/guard/fold.hpp"
#include "cleanup/guard/layout.hpp"
#include "cleanup/guard/signs.hpp"
#include "cleanup/guard/tokens.hpp"
#include "cleanup/guard/word_class.hpp"
#include "cleanup/guard/word_sets.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::guard {
namespace {

using speech::Lang;

constexpr std::optional<Lang> kNone;
// Wraps the id in an optional so that a row can hold a language or kNone in the same field.
constexpr std::optional<Lang> lang(Lang::Id id) {
    return Lang{id};
}

// A token list as one line: "-" before a word joined by a hyphen, its sign
// in brackets, "." after a word that ends a clause.
std::string render(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += ' ';
        if (t.after_hyphen) out += '-';
        out += t.text;
        if (t.sign) out += "[" + quorvane_support::utf8::encode(*t.sign) + "]";
        if (t.clause_end) out += '.';
    }
    return out;
}

// Classes as one letter per word: N numbers, X negation, W when, _ none.
std::string render(const std::vector<TokenClass>& classes) {
    std::string out;
    for (const TokenClass& c : classes) {
        // The last branch prints any remaining class as W, so the letters are right as long as
        // classes returns no reason beyond these three.
        out += !c ? '_' : *c == Reason::numbers ? 'N' : *c == Reason::negation ? 'X' : 'W';
    }
    return out;
}

std::string render(const Flags& flags) {
    std::string out;
    for (bool f : flags) out += f ? '1' : '0';
    return out;
}

TEST(GuardFold, LowerCasesAndDropsOnlyLatinAccents) {
    struct Case {
        const char* text;
        const char* folded;
    };
    // "ñ" decomposes into n and a tilde; n lies below U+024F, so the tilde is dropped. "ё"
    // decomposes too, but its base letter lies above that limit, so the mark stays and the two
    // recompose. "œ" and "ß" have no canonical decomposition and pass unchanged. "İ" lower-cases
    // to i and a combining dot, which is dropped like an accent. The last capital sigma becomes
    // "ς" because full lower-casing looks at its place in the word.
    const Case cases[] = {
        {"", ""},
        {"Crème Brûlée", "creme brulee"},
        {"Ñandú ÅSA Œuvre", "nandu asa œuvre"},
        {"Ёлка Йод", "ёлка йод"},  // the marks follow Cyrillic letters
        {"dreißig STRASSE", "dreißig strasse"},
        {"ＡＢＣ１", "ａｂｃ１"},            // full-width forms stay full-width
        {"ﬁle", "ﬁle"},                      // so do ligatures
        {"がぎ パ", "がぎ パ"},              // voiced kana keep their marks
        {"한국어 사과를", "한국어 사과를"},  // Hangul decomposes and recomposes unchanged
        {"\xCC\x81"
         "a",
         "\xCC\x81"
         "a"},  // a mark with nothing before it stays
        {"İstanbul", "istanbul"},
        {"ΣΟΦΟΣ", "σοφος"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // ill-formed input reads as U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(fold(c.text), c.folded) << c.text;
}

TEST(GuardTokens, SplitWordsDigitsCjkAndKeepPunctuationFacts) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    // A sign goes to the number before it if there is one, else to the number after: "5 $ 6" gives
    // it to 5, "items $ 20" to 20. Full-width signs become their ordinary forms while full-width
    // digits stay. A hyphen counts as joining only with no space or second hyphen around it, so
    // "e-mail" gives "-mail" but "e - mail" and "e--mail" do not. "so , then" ends a clause at
    // "so", whereas "so -, then" does not.
    const Case cases[] = {
        {"", ""},
        {"  ... !", ""},
        {"Crème Brûlée", "creme brulee"},
        {"e-mail", "e -mail"},
        {"e - mail", "e mail"},
        {"e--mail", "e mail"},
        {"¿qué?", "que."},
        {"so , then", "so. then"},
        {"so -, then", "so then"},
        {"€20", "20[€]"},
        {"20 €", "20[€]"},
        {"items $ 20", "items 20[$]"},
        {"price $5", "price 5[$]"},
        {"$5", "5[$]"},
        {"50%", "50[%]"},
        {"5 %", "5[%]"},
        {"＄5 ５０％ ￥3", "5[$] ５０[%] 3[¥]"},
        {"5 $ 6", "5[$] 6"},
        {"3pm", "3 pm"},
        {"abc123def", "abc 123 def"},
        {"don't", "don t"},
        {"aujourd'hui", "aujourd hui"},
        {"今天下雨", "今 天 下 雨"},
        {"私は行く。", "私 は 行 く."},
        {"行く．", "行 く"},  // the full-width full stop ends no clause
        {"你好，世界！", "你 好. 世 界."},
        {"나는 어제 사과를", "나는 어제 사과를"},
        {"a-€5", "a 5[€]"},  // a pending sign clears the hyphen gap's meaning
        {"ok 👍 ok\x01\x7F", "ok ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(tokens(c.text)), c.tokens) << c.text;
}

TEST(GuardLayout, BlankAndBulletLinesOfTheTrimmedText) {
    using L = Line;
    struct Case {
        const char* text;
        std::vector<Line> want;
    };
    // The newline that opens the fourth text is trimmed away with the outer whitespace, so no
    // blank line comes first. "-b" lacks the space and is no bullet, and a line holding just the
    // wide space U+3000 is blank.
    const Case cases[] = {
        {"", {L{true, false}}},
        {"   \n\n  ", {L{true, false}}},
        {"hello", {L{false, false}}},
        {"- a\n\n- b", {L{false, true}, L{true, false}, L{false, true}}},
        {"\n  - a  \n   -\n-b\r\n x",
         {L{false, true}, L{false, true}, L{false, false}, L{false, false}}},
        {"one\n\u3000\ntwo", {L{false, false}, L{true, false}, L{false, false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout(c.text), c.want) << c.text;
}

TEST(GuardCover, WholeWordOccurrencesOverlapAndRespectTheRestriction) {
    const Words words{"no", "wait", "no", "wait", "no"};
    const std::vector<Words> cues{
        {"no", "wait"}, {"wait", "no"}, {}, {"no", "wait", "no", "wait", "no", "x"}};
    // "no wait" covers positions 0-1 and 2-3, "wait no" covers 1-2 and 3-4, so together they reach
    // all five. The empty phrase and the six-word phrase add nothing.
    EXPECT_EQ(render(cover(words, cues)), "11111");
    EXPECT_EQ(render(cover(words, std::vector<Words>{{"wait"}})), "01010");
    // Neither two words run together nor a part of a word counts as an occurrence.
    EXPECT_EQ(render(cover(words, std::vector<Words>{{"nowait"}, {"w"}})), "00000");
    const Flags ends{false, false, true, false, false};
    // "no" stands at 0, 2 and 4, but the restriction has its flag set at 2 alone.
    EXPECT_EQ(render(cover(words, std::vector<Words>{{"no"}}, &ends)), "00100");
    EXPECT_EQ(render(cover(Words{}, cues)), "");
}

TEST(GuardClasses, NumbersNegationsAndTimeWordsByLanguage) {
    struct Case {
        const char* text;
        std::optional<Lang> lang;
        const char* classes;
    };
    // "pm" is a time word after a number, while "am" in "the am radio" has no number before it and
    // gets no class. "ません" is matched as a phrase over three one-character tokens, hence three X,
    // and it counts in Japanese but not in Chinese. Without a language the sets of all languages
    // apply, so "segunda" is a number there and a time word in Portuguese.
    const Case cases[] = {
        {"3pm", kNone, "NW"},
        {"at 3 p", lang(Lang::en), "_NW"},
        {"the am radio", lang(Lang::en), "___"},
        {"今天下雨", lang(Lang::zh), "WW__"},
        {"今天下雨", kNone, "WW__"},
        {"今天下雨", lang(Lang::ja), "____"},
        {"明日 三 時", lang(Lang::ja), "WWN_"},
        {"行きません", lang(Lang::ja), "__XXX"},
        {"行きません", lang(Lang::zh), "_____"},
        {"한 시", lang(Lang::ko), "N_"},
        {"안 가요", lang(Lang::ko), "X_"},
        {"않았어요 내일은 오늘", lang(Lang::ko), "XWW"},
        {"않았어요 내일은", lang(Lang::en), "__"},
        {"않았어요 내일은", kNone, "XW"},
        {"dreißig Dieciséis", kNone, "NN"},
        {"dreißig", lang(Lang::de), "N"},
        {"Dieciséis", lang(Lang::es), "N"},
        {"don't", lang(Lang::en), "_X"},
        {"n'est", lang(Lang::fr), "X_"},
        {"aujourd'hui", lang(Lang::fr), "W_"},
        {"сентября сентябре сентябрю", lang(Lang::ru), "WW_"},
        {"never", lang(Lang::fr), "_"},
        {"never", kNone, "X"},
        // A number set wins over a negation set, a negation set over a time set.
        {"segunda", kNone, "N"},
        {"segunda", lang(Lang::pt), "W"},
        {"un no", kNone, "NX"},
        {"١٢ ½", kNone, "NN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(classes(words_of(tokens(c.text)), c.lang)), c.classes)
            << c.text << " / " << (c.lang ? c.lang->code() : "none");
    }
    // The empty word counts as numeric, and "半" is a number even under English.
    EXPECT_EQ(protected_class("", kNone), Reason::numbers);
    EXPECT_EQ(protected_class("半", lang(Lang::en)), Reason::numbers);
    EXPECT_EQ(protected_class("word", kNone), std::nullopt);
}

TEST(GuardQuestions, CuesByLanguageAndPosition) {
    struct Case {
        const char* text;
        std::optional<Lang> lang;
        const char* cues;
    };
    // "is" is a cue where a clause opens, so it counts first in the text and after "ok." but not
    // in "it is done". "か" counts at the end of the text and not inside it. "什么" is two tokens,
    // both flagged.
    const Case cases[] = {
        {"comment ça va", lang(Lang::fr), "100"},
        {"comment ça va", kNone, "000"},
        {"was ist das", lang(Lang::de), "100"},
        {"was ist das", kNone, "100"},  // an English opener at the start of the text
        {"es was das", kNone, "000"},
        {"es was das", lang(Lang::de), "010"},
        {"Is it done?", lang(Lang::en), "100"},
        {"it is done", lang(Lang::en), "000"},
        {"ok. is it done", lang(Lang::en), "0100"},
        {"ok. is it done", lang(Lang::de), "0000"},
        {"where is it", lang(Lang::es), "000"},
        {"你吃什么", lang(Lang::zh), "0011"},
        {"你吃什么", lang(Lang::ja), "0000"},
        {"行くか", lang(Lang::ja), "001"},
        {"かもしれない", lang(Lang::ja), "000000"},  // "か" neither ends the text nor a clause
        {"어디 가요 몇시", lang(Lang::ko), "101"},
        {"어디 가요", lang(Lang::en), "00"},
    };
    for (const Case& c : cases) {
        // questions needs the tokens as well as the words, as clause ends are recorded on the
        // tokens.
        const auto toks = tokens(c.text);
        EXPECT_EQ(render(questions(toks, words_of(toks), c.lang)), c.cues)
            << c.text << " / " << (c.lang ? c.lang->code() : "none");
    }
}

TEST(GuardSigns, WrittenAndSpokenSignsOfNumbers) {
    struct Case {
        const char* text;
        const char* signs;       // the sign of each token, "." for none
        const char* sign_words;  // the words a spoken sign consumes
    };
    // "five percent" has no sign because the number must be in digits. "$5 dollars" takes its sign
    // from the token, yet "dollars" still counts as consumed. "5 per" breaks off before the second
    // word and spells nothing.
    const Case cases[] = {
        {"5 per cent", "%..", "011"},
        {"5 pour cento", "%..", "011"},
        {"five percent", "..", "00"},
        {"5 percent", "%.", "01"},
        {"5 процентов 3 евро", "%.€.", "0101"},
        {"it costs 5 dollars today", "..$..", "00010"},
        {"it costs 5 dólares", "..$.", "0001"},
        {"$5 dollars", "$.", "01"},
        {"5 per", "..", "00"},
        {"5", ".", "0"},
    };
    for (const Case& c : cases) {
        const auto toks = tokens(c.text);
        const Words words = words_of(toks);
        std::string got;
        for (const Sign& s : signs(toks, words))
            got += s ? quorvane_support::utf8::encode(*s) : ".";
        EXPECT_EQ(got, c.signs) << c.text;
        EXPECT_EQ(render(sign_words(words)), c.sign_words) << c.text;
    }
    EXPECT_EQ(spoken_sign(Words{"", "euro"}, 0), (std::pair{U'€', std::size_t{1}}));
    EXPECT_FALSE(is_hangul(""));
    EXPECT_TRUE(is_hangul("사과"));
    EXPECT_FALSE(is_hangul("ㅅ"));
}

// Each test runs in a process of its own, so these threads are the first
// users of the word sets: they all see the one build.
TEST(GuardWordSets, ConcurrentFirstCallersShareOneBuild) {
    // Both vectors get their full size before a thread starts, so each thread writes to its own
    // slots and no lock is needed.
    std::vector<const FoldedTables*> seen(8);
    std::vector<std::string> classes_seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            classes_seen[t] = render(classes(words_of(tokens("not five today")), kNone));
            seen[t] = &folded_tables();
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // Equal addresses show that all threads were given the same tables; the classes show that
        // they were complete when first used.
        EXPECT_EQ(seen[t], &folded_tables());
        EXPECT_EQ(classes_seen[t], "XNW");
    }
    // The tables hold folded words, so lookups must be folded too: "dreißig" keeps its ß,
    // "dieciseis" has lost its accent.
    EXPECT_TRUE(folded_tables().rows[Lang::de].numbers.contains("dreißig"));
    EXPECT_TRUE(folded_tables().rows[Lang::es].numbers.contains("dieciseis"));
    EXPECT_TRUE(folded_tables().rows[Lang::zh].numbers.empty());
}

}  // namespace
}  // namespace quorvane::cleanup::guard
