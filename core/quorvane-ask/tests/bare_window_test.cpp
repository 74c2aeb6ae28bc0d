// Questions that name a time and nothing else: periods and fillers stripped,
// then no content word may be left.
#include "planner/bare_window.hpp"

#include <gtest/gtest.h>

#include <string>

#include "planner/normalize.hpp"

namespace {

using namespace quorvane_ask::planner;

// In "any meetings next week?" the period and "any" go, and "meetings" is left, so the question is
// not bare. The empty question is bare because nothing is left over.
TEST(BareWindow, OnlyTimeAndFillersLeft) {
    const struct {
        const char* question;
        bool bare;
    } cases[] = {
        {"what about last week?", true},
        {"What\u2019s happening next week?", true},
        {"any meetings next week?", false},
        {"\u00bfqu\u00e9 tengo el lunes?", true},
        {"el lunes", false},  // "el" is risky and nothing else shows Spanish
        {"\u91d1\u66dc\u65e5\u306f\u4f55\u304b\u3042\u308b\uff1f", true},
        {"anything on friday the 13th", false},  // the digits go, "th" stays
        {"plans for n\u00e4chsten woche mit anna", false},
        {"", true},
        {"hace 3 d\u00edas", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bare_window::is_bare_window_question(normalize::normalized(c.question)), c.bare)
            << c.question;
    }
    // The flag lets risky fillers go as well: "el lunes" was refused above on its own and passes
    // here.
    EXPECT_TRUE(bare_window::judge("el lunes", true));
    EXPECT_FALSE(bare_window::judge("ski trip next week", true));
    // The third argument names words to overlook, so the same question that failed a line earlier
    // now leaves nothing.
    EXPECT_TRUE(bare_window::judge("ski trip next week", true, {"ski", "trip"}));
}

TEST(BareWindow, StripPeriodsTakesInflectedStemsWhole) {
    // Each match becomes one space, and the space between the words stays, which makes three.
    EXPECT_EQ(bare_window::strip_periods("n\u00e4chsten woche"), "   ");
    EXPECT_EQ(bare_window::strip_periods("\u043d\u0430 \u043d\u0435\u0434\u0435\u043b\u0435"),
              "\u043d\u0430  ");
    EXPECT_EQ(bare_window::strip_periods("\u043d\u0435\u0434\u0435\u043b\u0438"), " ");
    EXPECT_EQ(bare_window::strip_periods("week 12 \u0661\u0662"),
              "week    ");  // digits of any script
    EXPECT_EQ(bare_window::strip_periods("\u91d1\u66dc\u65e5\u306f"), " \u306f");
    // Only the fillers go; the day word is left in place for strip_periods.
    EXPECT_EQ(bare_window::strip_cjk_fillers("\u660e\u5929\u6709\u4ec0\u4e48\u5b89\u6392"),
              "\u660e\u5929 ");
    EXPECT_EQ(bare_window::strip_periods("semanario"), "semanario");  // a whole word only
}

TEST(BareWindow, PreparedPhrases) {
    const auto cjk = bare_window::prepare("\u91d1\u66dc\u65e5");
    // A CJK phrase gets no pattern, as it has no word edges or endings to respect; its probe is
    // the first character. A stem gets a pattern that also takes its ending.
    EXPECT_FALSE(cjk.pattern);
    EXPECT_EQ(cjk.probe, "\u91d1");
    const auto stem = bare_window::prepare("n\u00e4chst");
    ASSERT_TRUE(stem.pattern);
    EXPECT_EQ(stem.pattern->replace_all("n\u00e4chstens", " "), " s");  // two tail letters at most
    EXPECT_EQ(bare_window::prepare("").probe, "");
}

TEST(BareWindow, FillersAfterAMatchedPhrase) {
    EXPECT_TRUE(bare_window::is_filler_after_a_matched_phrase("es"));
    EXPECT_TRUE(bare_window::is_filler_after_a_matched_phrase("agenda"));
    EXPECT_FALSE(bare_window::is_filler_after_a_matched_phrase("meetings"));
    const auto& sets = bare_window::filler_sets();
    EXPECT_FALSE(sets.filler_words.count("da"));  // risky in German, so risky for Portuguese too
    bool portuguese_da_risky = false;
    // The sets carry no language name, so the Portuguese one is recognised by its safe word
    // "tenho".
    for (const auto& [safe, risky] : sets.language_fillers)
        portuguese_da_risky |= risky.count("da") && safe.count("tenho");
    EXPECT_TRUE(portuguese_da_risky);
}

}  // namespace
