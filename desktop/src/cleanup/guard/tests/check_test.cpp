/*
 * Pins the answers of the guard's check and of the alignment beneath it. A table of text pairs
 * fixes the first reason given for each, so a changed limit or a changed order of tests inside
 * check shows up there. Two tests call align directly with word ids, one for its choice on ties
 * and one for its size bound. Random texts then test properties that hold whatever the answer is,
 * and the last test fixes the numbering of the reasons.
 */
#include "cleanup/guard/check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cleanup/guard/alignment.hpp"
#include "cleanup/guard/tokens.hpp"

namespace quorvane::cleanup::guard {
namespace {

// An empty optional is the answer for a rewrite that is accepted.
constexpr std::optional<Reason> kAccepted;

// Comparing words instead of enum values makes a failed expectation print "numbers" or "accepted",
// not a bare code.
std::string said(const std::optional<Reason>& r) {
    return r ? std::string(word(*r)) : "accepted";
}

// A string_view must not be built from a null pointer, so nullptr becomes an empty optional first.
std::optional<std::string_view> code(const char* language) {
    return language ? std::optional<std::string_view>(language) : std::nullopt;
}

TEST(GuardCheck, AnswersTheFirstRefusalOrAccepts) {
    struct Case {
        const char* source;
        const char* candidate;
        const char* language;  // nullptr: no language
        std::optional<Reason> want;
    };
    // Neighbouring rows often differ in a single factor. "five" to "5" refuses as new_words in a
    // candidate of three words but as numbers in one of six, where the new word weighs less. "the
    // the car" may lose one word of three, while "the the the car" losing two of four is too
    // short. An empty candidate answers empty although its layout differs as well, which shows
    // that the token test comes first; in the same way "" against "hello" answers layout, not
    // longer.
    const Case cases[] = {
        // What the candidate is made of before any alignment.
        {"call mom", "", "en", Reason::empty},
        {"call mom", " \n .,", nullptr, Reason::empty},
        {"", "hello", nullptr, Reason::layout},
        {"- milk\n- eggs", "- milk - eggs", "en", Reason::layout},
        {"milk\n\neggs", "milk\neggs", "en", Reason::layout},
        {"ok", "ok ok", "en", Reason::longer},
        // Case, Latin accents, commas and full stops never count.
        {"call mom", "call mom", nullptr, kAccepted},
        {"Crème brûlée, s'il vous plaît.", "creme brulee s'il vous plait", "fr", kAccepted},
        {"Call Mom, then Dad.", "call mom then dad", nullptr, kAccepted},
        // Fillers are known only with a language.
        {"um I think we should go", "I think we should go.", "en", kAccepted},
        {"uh I think we should go", "I think we should go.", nullptr, Reason::changed},
        // Without a language every class applies, and "um" is the Portuguese
        // number one: its loss refuses as a number before any segment test.
        {"um I think we should go", "I think we should go.", nullptr, Reason::numbers},
        {"um I think we should go", "I think we should go.", "en-US", kAccepted},
        {"uh I think we should go", "I think we should go.", "auto", Reason::changed},
        // Numbers, negations and time words.
        {"please call me at five tomorrow", "please call me at 5 tomorrow", "en", Reason::numbers},
        {"call at five", "call at 5", "en", Reason::new_words},
        {"the price is 5 000 in total today", "the price is 5000 in total today", "en",
         Reason::numbers},
        {"it is not ready", "it is ready", "en", Reason::negation},
        {"we could meet on monday after lunch", "we could meet on tuesday after lunch", "en",
         Reason::when},
        {"we will see you to day at the office", "we will see you today at the office", "en",
         Reason::when},
        {"i can not come to the office", "i cannot come to the office", "en", kAccepted},
        {"please send the e mail to the team today", "please send the email to the team today",
         "en", kAccepted},
        {"we put the plan on the web site today", "we put the plan on the website today", "en",
         kAccepted},
        {"send the e mail to the web site", "send the email to the website", "en",
         Reason::new_words},
        // Signs, written or spoken.
        {"it costs 5 dollars today", "it costs $5 today", "en", kAccepted},
        {"it costs 5 euros today", "it costs $5 today", "en", Reason::numbers},
        {"it costs 5 per cent more", "it costs 5% more", "en", kAccepted},
        {"it costs $5 more than that", "it costs €5 more than that", "en", Reason::numbers},
        // Questions.
        {"is it ready?", "it is ready.", "en", Reason::changed},
        {"tell me who called us today please", "tell me bob called us today please", "en",
         Reason::inserted},
        {"tell me who called us today", "tell me called us today", "en", Reason::changed},
        // Self-corrections.
        {"buy milk no wait eggs", "buy eggs", "en", kAccepted},
        {"call bob i mean alice tomorrow", "call tomorrow", "en", Reason::correction},
        {"call bob i mean alice tomorrow", "call alice tomorrow", "en", kAccepted},
        {"wait for me", "for me", "en", kAccepted},
        {"compra leche no mejor huevos", "compra huevos", "es", kAccepted},
        // A cue that is also a negation is cut only with its correction.
        {"buy milk no wait eggs", "buy milk eggs", "en", Reason::negation},
        {"The answer is no.", "The answer is.", "en", Reason::negation},
        {"il a dit non", "il a dit", "fr", Reason::negation},
        {"compra leche no mejor huevos", "compra leche huevos", "es", Reason::negation},
        // Short insertions.
        {"send it to mom", "send it to my mom", "en", kAccepted},
        {"send it to mom", "send it to your mom", "en", Reason::inserted},
        {"tell him the plan works", "tell him the plan works. ok.", "en", Reason::inserted},
        {"please send the report to mom and dad today",
         "so please send the report to my mom and dad today", "en", Reason::changed},
        {"我今天去", "我今天也去", "zh", Reason::inserted},
        {"please call mom about the trip to rome on friday",
         "please call mom about the trip to rome on friday so. ok", "en", Reason::inserted},
        // A word hyphenated onto the one before may be longer.
        {"send the e today", "send the e-mail today", "en", kAccepted},
        {"send the e today", "send the e mail today", "en", Reason::inserted},
        // Particles, restarts and repeats.
        {"나는 어제 사과를 많이 먹었어", "나는 어제 사과 많이 먹었어", "ko", kAccepted},
        {"사과를 먹었어", "사과 먹었어", "ko", Reason::new_words},
        {"나는 어제 사과를 많이 먹었어", "나는 어제 사과도 많이 먹었어", "ko", Reason::changed},
        {"私は行く", "私行く", "ja", kAccepted},
        {"私は行く", "私行く", nullptr, kAccepted},
        {"私は行く", "私は行", "ja", Reason::changed},
        {"I went I went home", "I went home", "en", kAccepted},
        {"the the car", "the car", "en", kAccepted},
        {"the the the car", "the car", "en", Reason::shorter},
        {"call mom about the trip", "call about the trip", "en", Reason::changed},
    };
    for (const Case& c : cases) {
        // All rows share this one expectation, so the message has to name the pair and the
        // language to show which row failed.
        EXPECT_EQ(said(check(c.source, c.candidate, code(c.language))), said(c.want))
            << "'" << c.source << "' -> '" << c.candidate << "' ("
            << (c.language ? c.language : "none") << ")";
    }
}

// Another longest common subsequence would give other reasons: the walk
// back steps back in the source on a tie, so the later "x" is the one kept.
TEST(GuardCheck, TiesStepBackInTheSource) {
    const std::vector<std::uint32_t> a{1, 1};
    const std::vector<std::uint32_t> b{1};
    const auto al = align(a, b);
    ASSERT_TRUE(al);
    EXPECT_EQ(al->kept_a, (Flags{false, true}));
    EXPECT_EQ(al->kept_b, (Flags{true}));
    // Here one word can be kept, either 1 or 2. The walk starts at the ends, 2 against 1, finds
    // both steps equally good and steps back in the source; there 1 meets the last 1 of the
    // candidate, so 1 is kept and 2 is lost.
    const std::vector<std::uint32_t> c{1, 2};
    const std::vector<std::uint32_t> d{2, 1};
    const auto crossed = align(c, d);
    ASSERT_TRUE(crossed);
    EXPECT_EQ(crossed->kept_a, (Flags{true, false}));
    EXPECT_EQ(crossed->kept_b, (Flags{false, true}));
}

// Two 6,000-word texts would need a table of 36 million counts: the check
// refuses before building it, even for identical texts it would accept.
TEST(GuardCheck, TextsPastTheTableBoundAreRefusedUnaligned) {
    std::string text;
    // Tokens split between letters and digits, so these 6,000 pieces become 12,000 tokens, well
    // past the bound.
    for (int i = 0; i < 6000; ++i) text += "word" + std::to_string(i % 50) + ' ';
    const std::vector<std::uint32_t> ids(6000, 7);
    EXPECT_FALSE(align(ids, ids));
    const std::vector<std::uint32_t> at_bound(4999, 7);  // 5,000 × 5,000 cells
    EXPECT_TRUE(align(at_bound, at_bound));
    // One more id on one side gives 5,001 × 5,000 cells, just over the 25 million that the line
    // above still accepts.
    EXPECT_FALSE(align(std::vector<std::uint32_t>(5000, 7), at_bound));
    EXPECT_EQ(check(text, text, "en"), Reason::changed);
    // These two refusals need no alignment, so even an oversized text gets its specific reason
    // instead of changed.
    EXPECT_EQ(check(text, "", "en"), Reason::empty);
    EXPECT_EQ(check("word", text, "en"), Reason::longer);
}

// Random texts over mixed scripts, emoji, signs, control characters and
// broken UTF-8: every pair gets the same answer twice, a text is faithful
// to itself, and nothing is faithful to an empty candidate.
TEST(GuardCheck, RandomPairsAlwaysGetAnAnswer) {
    const std::vector<std::string> pieces{
        "call", "mom",      "no",    "wait",    "i",     "mean",     "um",       "five",     "5",
        "$",    "%",        "€",     "dollars", "per",   "cent",     "not",      "today",    "is",
        "?",    "？",       ".",     ",",       "-",     " - ",      "\n",       "\n- ",     "\n\n",
        "e",    "mail",     "email", "ёлка",    "нет",   "сентября", "今天",     "不",       "是",
        "什么", "私",       "は",    "ません",  "か",    "사과를",   "사과",     "않았어요", "어디",
        "😀",    "👍🏽", "\x01",  "\x7f",    "\t",    "\xff",     "\xe2\x82", "Ĳ",        "ﬁ",
        "Ｑ",   "١٢",       "½",     "dreißig", "Crème", "'",        "¿",        "…",        "。"};
    const std::vector<const char*> languages{nullptr, "en", "es", "pt", "fr", "de",
                                             "ru",    "zh", "ja", "ko", "xx"};
    // The seed is fixed, so a failure comes back when the same build is run again.
    std::mt19937 random(20261216);
    auto text = [&](std::size_t len) {
        std::string out;
        for (std::size_t k = 0; k < len; ++k) {
            out += pieces[random() % pieces.size()];
            // About one piece in three is joined to the next without a space, which forms words
            // and broken byte sequences that the list itself does not contain.
            if (random() % 3 != 0) out += ' ';
        }
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string source = text(random() % 16);
        // Half of the candidates start as a copy of the source, as two independent texts would
        // seldom be close enough to get past the early refusals.
        std::string candidate = random() % 2 ? text(random() % 16) : source;
        if (random() % 2 && !candidate.empty()) {
            // The edits work on bytes: up to five are erased from any offset, which can split a
            // character and leave ill-formed UTF-8. The test for an empty candidate keeps the
            // first modulus from being zero; the + 1 does so for the second, as the erase may have
            // emptied the string, and also allows inserting at the very end.
            candidate.erase(random() % candidate.size(), random() % 6);
            candidate.insert(random() % (candidate.size() + 1), pieces[random() % pieces.size()]);
        }
        const auto language = code(languages[random() % languages.size()]);
        const auto first = check(source, candidate, language);
        EXPECT_EQ(first, check(source, candidate, language)) << source << " -> " << candidate;
        // A source of spaces or punctuation alone has no tokens and is refused as empty even
        // against itself, so it is left out.
        if (!tokens(source).empty()) {
            EXPECT_EQ(check(source, source, language), kAccepted) << source;
        }
        EXPECT_EQ(check(source, "", language), Reason::empty);
    }
}

// Walks the codes 0 to 10 by number, not by name, so swapping two enumerators or two words fails.
// A new reason needs its word here and a higher loop bound.
TEST(GuardReason, CodesAndWordsInOrder) {
    const char* words[] = {"empty", "layout",     "longer",   "new_words", "numbers", "negation",
                           "when",  "correction", "inserted", "changed",   "shorter"};
    for (std::uint8_t code = 0; code < 11; ++code) {
        EXPECT_EQ(word(static_cast<Reason>(code)), words[code]);
    }
}

}  // namespace
}  // namespace quorvane::cleanup::guard
