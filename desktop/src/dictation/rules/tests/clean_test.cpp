/*
 * Checks the dictation clean-up from both ends: tables of raw and wanted text go through clean as
 * a whole, and separate tests call the word, helper and number functions directly. The tables are
 * grouped by pass, yet each row runs the full chain, so a row can depend on several passes, as
 * "buy bullet point twenty five apples" does on numbers and commands. One parameterised test
 * serves the four tables. Many rows come in near-identical pairs that pin down where a rule stops
 * applying, so a change that breaks one of a pair usually calls for a look at the other.
 */
#include "dictation/rules/clean.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dictation/rules/helpers.hpp"
#include "dictation/rules/passes.hpp"
#include "dictation/rules/word.hpp"

namespace quorvane::dictation::rules {
namespace {

// A null lang means that no language was given, which differs from the empty string: that one is
// passed on to clean as a language of no characters.
struct Case {
    const char* lang;  // nullptr: no language
    const char* raw;
    const char* want;
};

class DictationClean : public ::testing::TestWithParam<Case> {};

// The message repeats the language and the raw text, because Case has no printer of its own and a
// failing row would otherwise be hard to find.
TEST_P(DictationClean, GivesTheCleanedText) {
    const Case& c = GetParam();
    // The null check comes first because a string_view must not be built from a null pointer.
    const auto lang = c.lang ? std::optional<std::string_view>(c.lang) : std::nullopt;
    EXPECT_EQ(clean(c.raw, lang).text, c.want) << "[" << (c.lang ? c.lang : "-") << "] " << c.raw;
}

// What follows a filler decides what happens to its marks: in "so um... Then" the capital shows a
// new sentence and a full stop stays, while before "then" the dots go with the filler. Fillers
// differ by language ("hum" goes in Portuguese but stays in English), "uh oh" is kept whereas "uh,
// oh" loses its "uh", and without a language "uh" goes but "um" stays.
const Case kFillers[] = {
    {"en", "Um so we left um... Then it rained", "So we left. Then it rained"},
    {"en", "Um, I think so.", "I think so."},
    {"en", "um, we went", "we went"},
    {"en", "UM", "UM"},
    {"en", "u", "u"},
    {"en", "uh oh", "uh oh"},
    {"en", "uh huh", "uh huh"},
    {"en", "uh, oh", "oh"},
    {"en", "Hello, um. World", "Hello. World"},
    {"en", "I went, um.", "I went."},
    {"en", "(so um)", "(so)"},
    {"en", "so um... Then we left", "so. Then we left"},
    {"en", "so um... then we left", "so then we left"},
    {"en", "so um...\nthen we left", "so.\nthen we left"},
    {"en", "and then um...", "and then."},
    {"en", "hum", "hum"},
    {"pt", "hum tudo bem", "tudo bem"},
    {"es", "um", "um"},
    {"es", "eh pues", "pues"},
    {"fr", "bah oui", "oui"},
    {"de", "Äh, das geht", "Das geht"},
    {"zh", "嗯，我觉得可以。", "我觉得可以。"},
    {"zh", "我觉得，嗯。", "我觉得。"},
    {"ja", "えーと、今日は", "今日は"},
    {"ja", "えーと、今日は…", "今日は…"},
    {"ja", "えー、", ""},
    {"ja", "あの人", "あの人"},
    {"ko", "어 그래요", "그래요"},
    {nullptr, "uh twenty five comma apples", "twenty five comma apples"},
    {nullptr, "um", "um"},
    {"", "", ""},
    {"en", " \t\n \n", ""},
};
// The first argument prefixes the test names, as in Fillers/DictationClean.GivesTheCleanedText/0,
// and has to differ between the tables. The number is the row's position, so inserting a row
// renames those after it.
INSTANTIATE_TEST_SUITE_P(Fillers, DictationClean, ::testing::ValuesIn(kFillers));

// A merge keeps the first word's capital and the last word's marks, so "the the the," gives
// "the,". A mark between the two prevents it. "A a" merges at the start of a sentence, but after
// "plan" the lone capital is taken for a name. The last two rows cover line breaks: inner ones are
// kept, outer ones trimmed.
const Case kStutters[] = {
    {"en", "the the the,", "the,"},
    {"en", "the the", "the"},
    {"en", "The the", "The"},
    {"en", "A a", "A"},
    {"en", "plan A a day", "plan A a day"},
    {"en", "vitamin A a day", "vitamin A a day"},
    {"es", "A a", "A a"},
    {"en", "I I think", "I think"},
    {"en", "the, the", "the, the"},
    {"en", "dog dog", "dog dog"},
    {"ru", "и и", "и и"},
    {"fr", "je je pense", "je pense"},
    {"en", "a\n\n\nb", "a\n\n\nb"},
    {"en", "\n\nhello\n", "hello"},
};
INSTANTIATE_TEST_SUITE_P(Stutters, DictationClean, ::testing::ValuesIn(kStutters));

// Single digits stay as words ("seven") and rewriting starts with larger numbers ("twelve").
// Readings that could be a year, a decimal or a list stay untouched. Punctuation matters as well:
// a comma splits "five hundred, twenty" into two numbers, and an opening bracket blocks the
// rewrite while closing marks are carried over.
const Case kNumbers[] = {
    {"en", "twenty five apples", "25 apples"},
    {"en", "three hundred and five", "305"},
    {"en", "five hundred", "500"},
    {"en", "twelve", "12"},
    {"en", "twenty-one", "21"},
    {"en", "twenty-zero", "twenty-zero"},
    {"en", "seven", "seven"},
    {"en", "ten thousand", "ten thousand"},
    {"en", "one point five", "one point five"},
    {"en", "two thousand twenty", "two thousand twenty"},
    {"en", "the first three", "the first three"},
    {"en", "nineteen ninety nine", "nineteen ninety nine"},
    {"en", "nine hundred ninety nine", "999"},
    {"en", "twenty five),", "25),"},
    {"en", "(twenty five", "(twenty five"},
    {"en", "five hundred, twenty", "500, 20"},
    {"en", "buy bullet point twenty five apples", "buy\n- 25 apples"},
    {"en", "one point twenty five", "one point twenty five"},
    {"de", "zwölf", "zwölf"},
    {nullptr, "twenty five", "twenty five"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, DictationClean, ::testing::ValuesIn(kNumbers));

// The three "second period" rows belong together: "a second" ends a sentence, "the second" is an
// ordinal and "one second" a length of time. The quote rows check that closing marks spoken or
// written after a command survive it, and the Russian, Japanese and null rows that the text stays
// as it was without a command table to use.
const Case kCommands[] = {
    {"en", "hello comma how are you question mark", "hello, how are you?"},
    {"en", "done period new paragraph next item", "done.\n\nNext item"},
    {"en", "buy milk new line bullet point eggs", "buy milk\n- Eggs"},
    {"en", "tell him exclamation point", "tell him!"},
    {"en", "a grace period", "a grace period"},
    {"en", "the third period", "the third period"},
    {"en", "colon cancer screening", "colon cancer screening"},
    {"en", "a new line manager", "a new line manager"},
    {"en", "the serial comma", "the serial comma"},
    {"en", "a second period", "a second."},
    {"en", "the second period", "the second period"},
    {"en", "one second period", "one second period"},
    {"en", "a 3 day period", "a 3 day period"},
    {"en", "a 3-day period", "a 3-day period"},
    {"en", "day period", "day."},
    {"en", "a big question mark", "a big question mark"},
    {"en", "note colon buy milk", "note: buy milk"},
    {"en", "done new paragraph new paragraph new paragraph next", "done\n\nNext"},
    {"en", "comma hello", "comma hello"},
    {"en", "new line hello", "Hello"},
    {"en", "wait comma comma", "wait,"},
    {"en", "yes, period", "yes."},
    {"en", "(period)", "(period)"},
    {"en", "he said\" period\"", "he said\".\""},
    {"en", "he said period\"", "he said.\""},
    {"en", "stop full stop then go", "stop. Then go"},
    {"en", "the period of time", "the period of time"},
    {"es", "tres coma cinco", "tres coma cinco"},
    {"es", "hola coma adiós", "hola, adiós"},
    {"es", "hola nueva línea adiós", "hola\nAdiós"},
    {"pt", "tudo bem ponto de interrogação", "tudo bem?"},
    {"fr", "quoi point d'interrogation", "quoi?"},
    {"fr", "la virgule de", "la virgule de"},
    {"fr", "oui virgule de la", "oui virgule de la"},
    {"fr", "vingt-et-un virgule cinq", "vingt-et-un virgule cinq"},
    {"fr", "note deux-points lait", "note: lait"},
    {"de", "hallo komma welt fragezeichen", "hallo, welt?"},
    {"de", "einundzwanzig komma fünf", "einundzwanzig komma fünf"},
    {"ru", "привет comma new line", "привет comma new line"},
    {"ja", "はい period", "はい period"},
    {nullptr, "hello comma new line world", "hello comma new line world"},
};
INSTANTIATE_TEST_SUITE_P(Commands, DictationClean, ::testing::ValuesIn(kCommands));

// The core runs from the first letter or digit to the last, so the apostrophe inside "don't"
// belongs to it and the one before "’til" goes to the lead. A piece without either is all lead
// with an empty core, which code elsewhere tests for. Digits of other scripts count too.
TEST(DictationRulesWord, ParseSplitsAroundLettersAndDigits) {
    struct W {
        const char* piece;
        const char* lead;
        const char* core;
        const char* trail;
    };
    const W cases[] = {
        {"(um),", "(", "um", "),"}, {"don't", "", "don't", ""}, {"’til", "’", "til", ""},
        {"...", "...", "", ""},     {"-", "-", "", ""},         {"«٣»", "«", "٣", "»"},
    };
    for (const W& c : cases) {
        const Word w = Word::parse(c.piece);
        EXPECT_EQ(w.lead, c.lead) << c.piece;
        EXPECT_EQ(w.core(), c.core) << c.piece;
        EXPECT_EQ(w.trail, c.trail) << c.piece;
    }
}

TEST(DictationRulesHelpers, FoldMatchAndCapitalize) {
    // Folding also straightens the curly apostrophe, so word lists need just the plain one.
    EXPECT_EQ(fold("Don’T ÉLAN"), "don't élan");
    EXPECT_EQ(fold("İ"), "i\xCC\x87");  // full mapping: dotted capital I keeps its dot as a mark
    // A "+" repeats the character before it one or more times, and the pattern has to cover the
    // whole word: "uhmx" and "huhm" fail although they contain a match.
    const Pattern uhm("u+h+m+");
    for (const char* yes : {"uhm", "uuhmm", "uhmmm"}) EXPECT_TRUE(uhm.matches(yes)) << yes;
    for (const char* no : {"um", "uhmx", "", "huhm"}) EXPECT_FALSE(uhm.matches(no)) << no;
    EXPECT_TRUE(Pattern("umm+").matches("ummm"));
    EXPECT_FALSE(Pattern("umm+").matches("um"));
    EXPECT_TRUE(Pattern("えっと").matches("えっと"));
    EXPECT_FALSE(Pattern("えっと").matches("えっっと"));
    const WordSet after{"de", "d'"};
    // An entry ending in an apostrophe works as a prefix; without the apostrophe in the word there
    // is no match.
    EXPECT_TRUE(after.listed("d'interrogation"));
    EXPECT_FALSE(after.listed("dinterrogation"));
    struct C {
        const char* core;
        const char* want;
    };
    // Words with a capital further in, like "iPhone", keep their form, and so does "ßen", whose
    // first letter would become two capitals.
    for (const C c : {C{"élan", "Élan"}, C{"iPhone", "iPhone"}, C{"NASA", "NASA"}, C{"ßen", "ßen"},
                      C{"3d", "3d"}, C{"ǆungla", "Ǆungla"}}) {
        Word w("", c.core, "");
        capitalize(w);
        EXPECT_EQ(w.core(), c.want) << c.core;
    }
    EXPECT_EQ(closers("”),»x"), "”)»");
    // The first sentence mark is returned, but an ellipsis anywhere in these trails means there is
    // none.
    EXPECT_EQ(sentence_end_in("),!?"), std::optional<std::string_view>("!"));
    EXPECT_EQ(sentence_end_in("..."), std::nullopt);
    EXPECT_EQ(sentence_end_in("!…"), std::nullopt);
    // Pausing marks at the end give way to the full stop, so ")," becomes ").", while a lone ")"
    // or an existing "." is left alone.
    for (const C c : {C{"", "."}, C{",", "."}, C{",;，、", "."}, C{")", ")"}, C{".", "."}, C{"),", ")."}}) {
        std::string trail = c.core;
        end_sentence(trail, ".");
        EXPECT_EQ(trail, c.want) << c.core;
    }
}

// English accepts digits but not number words here, which lets its spoken commas become marks
// between them. "nacht" guards against accepting a word because it ends in "acht", and "vingt-et"
// against accepting an unfinished compound.
TEST(DictationRulesNumbers, SaysANumberPerLanguage) {
    const auto es = Lang::of("es"), fr = Lang::of("fr"), de = Lang::of("de"), en = Lang::of("en");
    EXPECT_TRUE(says_a_number("3,5", en));
    EXPECT_FALSE(says_a_number("three", en));
    EXPECT_TRUE(says_a_number("Veintidós", es));
    EXPECT_FALSE(says_a_number("veint", es));
    EXPECT_TRUE(says_a_number("vingt-et-un", fr));
    EXPECT_FALSE(says_a_number("vingt-et", fr));
    EXPECT_TRUE(says_a_number("einundzwanzig", de));
    EXPECT_FALSE(says_a_number("nacht", de));
    EXPECT_FALSE(says_a_number("", std::nullopt));
    EXPECT_TRUE(number_like("twenty-first"));
    EXPECT_FALSE(number_like("twenty-apples"));
}

}  // namespace
}  // namespace quorvane::dictation::rules
