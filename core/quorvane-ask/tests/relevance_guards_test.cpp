/*
 * Pins down the word, name and identifier rules that decide whether a question and a note, or two
 * notes, concern the same thing. Word matching and splitting are checked first, then the guards
 * that judge whole texts. Names and hash identifiers are tested both on their own and through the
 * comparison of two notes, so a failure there can be traced to the smaller rule. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "quorvane_ask/rerank/guards.hpp"
#include "rerank/names.hpp"

namespace quorvane_ask::rerank::guards {
namespace {

// The failing pairs have a shorter word of four letters ("dent", "plan"), the unequal matching
// pairs one of seven. "project" inside "subproject" shows that the shared part need not be at the
// start.
TEST(Guards, WordsMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    for (const auto& c : std::initializer_list<Case>{{"meeting", "meetings", true},
                                                      {"project", "subproject", true},
                                                      {"dent", "dentist", false},
                                                      {"plans", "plan", false},
                                                      {"garden", "garden", true}}) {
        EXPECT_EQ(words_match(c.a, c.b), c.match) << c.a << " / " << c.b;
        // The swapped call keeps the match symmetric, so callers need not care which text comes
        // first.
        EXPECT_EQ(words_match(c.b, c.a), c.match) << c.b << " / " << c.a;
    }
}

TEST(Guards, RawWordsAndClauses) {
    // The possessive is cut from "Bob's" but the apostrophe in "don't" stays. A full stop and a
    // colon open a new clause; the bracket before "see" does not.
    const auto words = raw_words("Called Anna. Lunch with Bob's (see: don't");
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& w : words) got.emplace_back(w.word, w.starts_clause);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                       {"Called", true}, {"Anna", false}, {"Lunch", true}, {"with", false},
                       {"Bob", false}, {"see", false}, {"don't", true}}));
    // A capital that opens a clause is weak evidence of a name: "Called" goes to leading, and
    // "Lunch", opening the second clause, lands in neither place.
    const auto names = Names::of("Called Anna. Lunch with Bob", false);
    EXPECT_EQ(names.leading, "called");
    EXPECT_EQ(names.names, (std::set<std::string>{"anna", "bob"}));
}

TEST(Guards, SharedWordsAndAnchors) {
    // The two texts share four words, all too common to count.
    EXPECT_FALSE(shares_distinctive_word("what do I have tomorrow", "tomorrow I have everything"));
    EXPECT_TRUE(shares_distinctive_word("dentist appointment", "appointments at the dentist"));
    // The shared run here is four Han characters long; in the next pair it is only two. The Korean
    // pair shares five syllables and still gives no anchor.
    EXPECT_TRUE(shares_anchor("我们明天去北京大学开会", "北京大学的图书馆很大"));
    EXPECT_FALSE(shares_anchor("我们明天去北京开会", "北京大的图书馆很大"));
    EXPECT_FALSE(shares_anchor("서울대학교에서회의", "서울대학교도서관"));
}

TEST(Guards, LexicalRescue) {
    const std::vector<std::string> texts{"passport renewal form", "unrelated garden", "renewal of the passport",
                                         "passport renewal again"};
    // The result holds positions in texts, not the texts. Text 2 qualifies with its words in
    // another order, and text 3 is left out because the limit of 2 is reached.
    EXPECT_EQ(lexical_rescue("passport renewal", texts, 2), (std::vector<std::size_t>{0, 2}));
    EXPECT_TRUE(lexical_rescue("what is due tomorrow", texts, 2).empty());
}

TEST(Guards, ConfidentBandLacksAnchor) {
    // A fixed language answer keeps detection out of the test, so only words, question length and
    // script vary between the cases.
    const auto english = [](std::string_view) { return AskLanguage::En; };
    EXPECT_TRUE(confident_band_lacks_anchor("plumber invoice", {"garden fence repair"}, english));
    EXPECT_FALSE(confident_band_lacks_anchor("plumber invoice", {"the plumber came"}, english));
    EXPECT_FALSE(confident_band_lacks_anchor("plumber invoice", {}, english));
    // The four-word question shares nothing with the band and still gives false, as do a band with
    // one Cyrillic text and a question in Chinese.
    EXPECT_FALSE(confident_band_lacks_anchor("plumber invoice total amount", {"garden fence"}, english));
    EXPECT_FALSE(confident_band_lacks_anchor("plumber invoice", {"garden", "ремонт забора"}, english));
    EXPECT_FALSE(confident_band_lacks_anchor("水管工的发票", {"花园围栏"}, english));
}

TEST(Guards, NamesDifferentThings) {
    struct Case {
        const char* a;
        const char* b;
        bool different;
    };
    // A difference needs something comparable on both sides: two numbers or two names. "Anna" and
    // "Anna's" are one name, and capitals in a title-cased note are no evidence of names.
    for (const auto& c : std::initializer_list<Case>{
             {"fix #412", "fix #413", true},
             {"fix #412", "fix #412 again", false},
             {"Had lunch with Anna today", "Had lunch with Maria today", true},
             {"Anna called", "Anna's birthday", false},
             // German mode needs the two notes detected as German together.
             {"Morgen Termin bei Müller", "Morgen Termin bei Schmidt", true},
             {"Morgen Termin bei Zahnarzt", "Morgen Termin bei Friseur", false},
             {"Meeting With The Board", "Meeting With The Staff", false},
         })
        EXPECT_EQ(names_different_things(c.a, c.b), c.different) << c.a << " / " << c.b;
}

TEST(Guards, GermanNamesAndIdentifiers) {
    // German capitalizes its nouns, so a capital after "bei" is not enough: "Zahnarzt" and
    // "Regierung" are dropped while "Müller" is kept. An opening "Anna" is not even kept as
    // leading in this mode.
    EXPECT_TRUE(Names::of("Termin bei Zahnarzt", true).names.empty());
    EXPECT_EQ(Names::of("Termin bei Müller", true).names, (std::set<std::string>{"müller"}));
    const auto kommt = Names::of("Anna kommt", true);
    EXPECT_FALSE(kommt.leading);
    EXPECT_TRUE(kommt.names.empty());
    EXPECT_TRUE(Names::of("Treffen bei Regierung", true).names.empty());
    // The trailing stop is not part of the identifier, "#urgent" has no digit and is skipped, and
    // "A7" is lowered.
    EXPECT_EQ(hash_identifiers("ticket #4521. and #urgent (#A7)"), (std::set<std::string>{"4521", "a7"}));
    EXPECT_FALSE(title_case("Call Bob"));
    EXPECT_TRUE(title_case("Meeting With The Board"));
}

}  // namespace
}  // namespace quorvane_ask::rerank::guards
