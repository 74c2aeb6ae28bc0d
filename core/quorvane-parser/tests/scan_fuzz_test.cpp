// Random lines through the normalizer and the grammar scanner: neither may
// crash, and every range they report lies on character boundaries inside
// the text it refers to.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "grammar.hpp"
#include "normalize.hpp"
#include "quorvane_support/utf8.hpp"
#include "random_lines.hpp"

namespace {

namespace utf8 = quorvane_support::utf8;
namespace grammar = quorvane_parser::grammar;
namespace normalize = quorvane_parser::normalize;

// A failed ASSERT leaves just this function, so the test goes on to the next random line, and the
// bad line is printed with the failure. The text is checked as valid UTF-8 first, because the
// boundary checks below mean nothing on broken text.
void check_line(const std::string& line, const quorvane_parser::types::ParseConfig& config) {
    const auto n = normalize::normalize(line);
    ASSERT_TRUE(utf8::is_valid(n.text)) << line;
    for (const auto& p : n.pieces) {
        ASSERT_LE(p.source_end, line.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(line, p.source_start) && utf8::is_boundary(line, p.source_end)) << line;
        ASSERT_TRUE(utf8::is_boundary(n.text, p.start) && utf8::is_boundary(n.text, p.end)) << line;
    }
    for (const auto& m : grammar::scan(n.text, config)) {
        ASSERT_LT(m.start, m.end) << line;
        ASSERT_LE(m.end, n.text.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(n.text, m.start) && utf8::is_boundary(n.text, m.end)) << line;
        // A match may have no range in the original line. When it has one, that range may be
        // empty, while the match itself may not.
        if (const auto r = n.original_range(m.start, m.end)) {
            ASSERT_LE(r->start, r->end) << line;
            ASSERT_LE(r->end, line.size()) << line;
            ASSERT_TRUE(utf8::is_boundary(line, r->start) && utf8::is_boundary(line, r->end)) << line;
        }
    }
    // The scanner also gets the raw line, without the normalizer in front, so here its offsets
    // refer to `line` directly.
    for (const auto& m : grammar::scan(line, config)) {
        ASSERT_TRUE(m.start < m.end && m.end <= line.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(line, m.start) && utf8::is_boundary(line, m.end)) << line;
    }
}

TEST(ScanFuzz, random_lines_never_crash_and_stay_on_boundaries) {
    const auto config = quorvane_parser::types::ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    ASSERT_TRUE(config);
    // The fixed seed repeats the same lines on each run with the same standard library. Both loops
    // draw from this one generator, so another count in the first also changes the lines of the
    // second.
    std::mt19937 rng(20260715);
    for (int i = 0; i < 4000; ++i) check_line(quorvane_parser::testing::random_line(rng, false), *config);
    for (int i = 0; i < 1500; ++i) check_line(quorvane_parser::testing::random_line(rng, true), *config);
}

}  // namespace
