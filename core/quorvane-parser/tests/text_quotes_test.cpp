#include <gtest/gtest.h>

#include <vector>

#include "quotes.hpp"
#include "text.hpp"

namespace {

namespace text = quorvane_parser::text;
using quorvane_parser::quotes::overlaps_any;
using quorvane_parser::quotes::protected_spans;
using quorvane_parser::quotes::Span;

TEST(TextUnits, alternate_between_space_and_other_runs_covering_the_text) {
    const auto units = text::units("a  b");
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].text, "a");
    EXPECT_FALSE(units[0].is_space);
    EXPECT_EQ(units[1].start, 1u);
    EXPECT_EQ(units[1].end, 3u);
    EXPECT_TRUE(units[1].is_space);
    EXPECT_EQ(units[2].text, "b");
    EXPECT_EQ(units[2].start, 3u);

    // Unicode white space counts, and a leading run is a unit of its own.
    const auto wide = text::units("\u3000明天\u00A0x");
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_TRUE(wide[0].is_space);
    EXPECT_EQ(wide[1].text, "明天");
    EXPECT_TRUE(text::units("").empty());
}

TEST(TextUnits, collapse_trims_and_joins_with_one_ascii_space) {
    EXPECT_EQ(text::collapse_whitespace("  buy\u00A0milk\u3000 now \n"), "buy milk now");
    EXPECT_EQ(text::collapse_whitespace(" \t\u3000 "), "");
    EXPECT_EQ(text::collapse_whitespace("one"), "one");
}

struct QuoteCase {
    const char* text;
    std::vector<Span> spans;
};

TEST(Quotes, protected_spans_follow_the_opening_and_closing_rules) {
    const QuoteCase cases[] = {
        {"say \"hi\" now", {{4, 8}}},
        {"it\"s", {}},                           // a mark inside a word
        {"(\"quoted\")", {{1, 9}}},
        {"\"abc", {}},                           // never closed
        {"\"abc\ndef\"", {}},                    // a line break drops the span
        {"\u201Cabc\u201D and \u201Cdef\u201D", {{0, 9}, {14, 23}}},
        {"\u201Cabc \"def\u201D ghi", {{0, 14}}},  // Q followed by a letter stays inside
        {"\"5\"x\"", {{0, 5}}},                  // the first closing candidate precedes x
        {"\u300C明天\u300D", {{0, 12}}},
        {"say \"hi\"\u3002", {{4, 8}}},          // ideographic full stop closes
        {"\u201D stray \u201C", {}},
        {"say \"hi\" and \"bye\"", {{4, 8}, {13, 18}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protected_spans(c.text), c.spans) << c.text;
    }
}

TEST(Quotes, overlaps_any_meets_spans_only_where_they_share_a_byte) {
    const std::vector<Span> spans = {{4, 8}, {8, 10}, {20, 30}};
    struct Case {
        std::size_t start, end;
        bool overlaps;
    } cases[] = {
        {0, 4, false},   // touches the first span from the left
        {0, 5, true},
        {7, 8, true},    // the last byte of the first span
        {9, 9, true},    // an empty range inside a span
        {10, 20, false}, // exactly the gap between two spans
        {10, 10, false},
        {12, 40, true},  // the gap and into the last span
        {0, 100, true},  // around every span
        {29, 30, true},
        {30, 31, false}, // past the last span
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlaps_any(spans, c.start, c.end), c.overlaps) << c.start << ".." << c.end;
    }
    EXPECT_FALSE(overlaps_any({}, 0, 100));
}

}  // namespace
