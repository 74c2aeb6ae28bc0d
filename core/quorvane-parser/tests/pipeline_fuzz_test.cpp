// Random lines through the whole pipeline: it never crashes, and every token
// lies on character boundaries inside the line and holds the line's text.
#include <gtest/gtest.h>

#include "quorvane_parser/pipeline.hpp"
#include "quorvane_support/utf8.hpp"
#include "random_lines.hpp"

namespace {

namespace utf8 = quorvane_support::utf8;

TEST(PipelineFuzz, random_lines_yield_tokens_on_boundaries) {
    auto config = quorvane_parser::types::ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    ASSERT_TRUE(config);
    const auto keywords = quorvane_parser::testing::fuzz_keywords();
    for (const auto& line : quorvane_parser::testing::pipeline_fuzz_lines()) {
        const auto result = quorvane_parser::pipeline::parse(line, keywords, *config);
        ASSERT_LE(result.tokens.size(), 3u) << line;
        for (const auto& t : result.tokens) {
            ASSERT_LE(t.start, t.end) << line;
            ASSERT_LE(t.end, line.size()) << line;
            ASSERT_TRUE(utf8::is_boundary(line, t.start) && utf8::is_boundary(line, t.end)) << line;
            ASSERT_EQ(t.text, line.substr(t.start, t.end - t.start)) << line;
        }
        ASSERT_TRUE(utf8::is_valid(result.message)) << line;
    }
}

}  // namespace
