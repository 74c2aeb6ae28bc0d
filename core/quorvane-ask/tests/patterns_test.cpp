// The stored patterns compile with Unicode classes and find what the
// counted-period and date readers rely on; a pattern that does not compile
// panics on first use.
#include <gtest/gtest.h>

#include <string>

#include "dates/window.hpp"
#include "doctored.hpp"
#include "planner/periods.hpp"

namespace {

using namespace ask_test;
namespace periods = quorvane_ask::planner::periods;
namespace window = quorvane_ask::dates::window;
using quorvane_ask::Regex;

// One search and its expected outcome. An empty group string stands for a group that took no part
// in the match; for rows with found set to false the groups are not checked.
struct Find {
    const Regex* regex;
    const char* text;
    bool found;
    const char* group1;
    const char* group2;
};

TEST(StoredPatterns, find_counts_and_units) {
    const periods::PeriodRegexes& p = periods::regexes();
    const window::DateRegexes& d = window::regexes();
    // Groups keep the spelling of the input: "12 Days Ago" matches regardless of case and still
    // yields "Days". Counts may be non-Latin digits, as the Arabic-Indic three shows, or words
    // such as "few" for the rolling forms. One or two digits are accepted before "days ago", so
    // 100 finds nothing.
    const Find cases[] = {
        {&p.ago_after, "what did I do 12 Days Ago?", true, "12", "Days"},
        {&p.ago_after, "3 Weeks Ago", true, "3", "Weeks"},
        {&p.ago_after, "2 недели назад", true, "2", "недели"},
        {&p.ago_after, "100 days ago", false, "", ""},
        {&p.ago_after, "\u0663 days ago", true, "\u0663", "days"},
        {&p.ago_before, "hace 3 días", true, "3", "días"},
        {&p.ago_before, "Vor 2 Wochen", true, "2", "Wochen"},
        {&p.ago_cjk, "3天前", true, "3", "天"},
        {&p.ago_cjk, "2주 전에", true, "2", "주"},
        {&p.ago_cjk, "123天前", false, "", ""},
        {&p.ago_cjk, "约3天前", true, "3", "天"},
        {&p.rolling, "the Last couple of weeks", true, "couple of", "weeks"},
        {&p.next_rolling, "next few weeks", true, "few", "weeks"},
        {&p.next_rolling, "next 3 days", true, "3", "days"},
        {&d.cjk_date, "2025年3月14日", true, "2025", "3"},
        {&d.day_after, " 14th, 2025", true, "14", "2025"},
        {&d.day_before, "el 14 de ", true, "14", ""},
        {&d.year_after, ", 2024 and", true, "2024", ""},
        {&d.ordinal, "due on the 3rd", true, "3", ""},
        {&d.day_after, "x 14", false, "", ""},
    };
    for (const Find& c : cases) {
        const auto m = c.regex->find(c.text);
        // Stops at the first mismatch and names the pattern, since the text alone doesn't tell
        // which one was tried.
        ASSERT_EQ(m.has_value(), c.found) << c.regex->pattern() << " on " << c.text;
        if (!m) continue;
        EXPECT_EQ(m->group(1), c.group1) << c.text;
        EXPECT_EQ(m->group(2), c.group2) << c.text;
    }
}

TEST(StoredPatterns, a_count_of_three_digits_is_no_ago_match) {
    // The CJK form has no word boundary, so it may take the last two digits;
    // the spaced forms must not match at all.
    EXPECT_FALSE(periods::regexes().ago_after.find("100 days ago").has_value());
    EXPECT_FALSE(periods::regexes().ago_before.find("hace 100 días").has_value());
}

TEST(StoredPatterns, a_pattern_that_does_not_compile_panics_on_first_use) {
    {
        // The doctored copy replaces the shipped data while fed is in scope. The block ends that
        // scope before the next file is tried, so the two failures cannot mix.
        Json doc = shipped("data/planner-phrases.json");
        // The group is never closed, which makes the pattern invalid.
        doc["periods"]["regexes"]["agoCJKRegex"] = "(\\d{1,2}";
        Fed fed("data/planner-phrases.json", doc);
        const std::string got = panic_of([] { (void)periods::regexes(); });
        // rfind with position 0 is a prefix test: the message must begin with this text, and
        // whatever follows is left open.
        EXPECT_EQ(got.rfind("a committed pattern compiles: ", 0), 0u) << got;
    }
    {
        Json doc = shipped("data/months.json");
        doc["regexes"]["ordinalRegex"] = "[";
        Fed fed("data/months.json", doc);
        const std::string got = panic_of([] { (void)window::regexes(); });
        EXPECT_EQ(got.rfind("a committed pattern compiles: ", 0), 0u) << got;
    }
    // With both doctored copies gone the same calls succeed, so an earlier panic leaves no broken
    // state behind for later tests.
    EXPECT_EQ(panic_of([] { (void)periods::regexes(); }), "no panic");
    EXPECT_EQ(panic_of([] { (void)window::regexes(); }), "no panic");
}

}  // namespace
