/*
 * Checks a JSON reader that refuses duplicate keys and nesting beyond a limit, and that reports
 * failures by byte offset, line and column. Where the plain and the order-keeping reader get the
 * same bad text, both must fail at the same offset. The formatting of floats is pinned here as
 * well.
 */
#include "quorvane_support/strict_json.hpp"

#include <gtest/gtest.h>

namespace j = quorvane_support::json;

TEST(StrictJson, reads_nested_documents_and_refuses_duplicate_keys) {
    const auto ok = j::parse_strict(R"({"a":[1,{"b":null}],"c":"x"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["a"][1]["b"], nullptr);
    EXPECT_EQ((*ok)["c"], "x");

    const auto dup = j::parse_strict(R"({"a":{"text":1,"text":2}})");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate field `text`");

    // The same key in sibling objects is fine.
    EXPECT_TRUE(j::parse_strict(R"([{"a":1},{"a":2}])"));
}

TEST(StrictJson, reports_where_a_malformed_document_fails) {
    const auto bad = j::parse_strict("{\n  \"a\": tru }");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().line, 2u);
    EXPECT_FALSE(bad.error().message.empty());
    EXPECT_FALSE(j::parse_strict(""));
    EXPECT_FALSE(j::parse_strict("{} x"));
}

TEST(StrictJson, a_duplicate_key_is_reported_where_it_stands) {
    struct Case {
        std::string text;
        std::size_t offset, line, column;
    };
    const Case cases[] = {
        {"{\"a\":1,\n  \"a\":2}", 10, 2, 3},
        {R"({"k\"":1,"k\"":2})", 9, 1, 10},        // an escaped quote inside the key
        {R"({"k\\":1,"k\\":2})", 9, 1, 10},      // a key ending in a backslash
        {R"([{"x":{"b":0,"b":1}}])", 13, 1, 14},
    };
    for (const Case& c : cases) {
        const auto dup = j::parse_strict(c.text);
        ASSERT_FALSE(dup) << c.text;
        EXPECT_EQ(dup.error().offset, c.offset) << c.text;
        EXPECT_EQ(dup.error().line, c.line) << c.text;
        EXPECT_EQ(dup.error().column, c.column) << c.text;
        EXPECT_EQ(j::parse_strict_ordered(c.text).error().offset, c.offset) << c.text;
    }
}

TEST(StrictJson, ordered_reading_keeps_key_order) {
    // A reader that sorted its keys would write "a" first, so this order can only come from the
    // text.
    const auto ok = j::parse_strict_ordered(R"({"z":1,"a":2})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->dump(), R"({"z":1,"a":2})");
}

TEST(StrictJson, floats_are_written_in_shortest_round_trip_form) {
    // Widened to double, 0.1f would print as 0.10000000149011612, so the digits have to be chosen
    // at float precision.
    EXPECT_EQ(j::format_f32(0.1f), "0.1");
    EXPECT_EQ(j::format_f32(1.0f), "1.0");
    EXPECT_EQ(j::format_f32(-3.25e-7f), "-3.25e-07");
}

TEST(StrictJson, nesting_beyond_the_limit_is_refused_at_the_bracket_that_opens_one_level_too_many) {
    auto nested = [](std::size_t depth, std::string_view open, std::string_view close,
                     std::string_view inner = "") {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += inner;
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_TRUE(j::parse_strict(nested(j::default_max_depth, "[", "]")));
    // An object needs a value after its key, hence the inner 0; the innermost array may stay
    // empty.
    EXPECT_TRUE(j::parse_strict(nested(j::default_max_depth, "{\"k\":", "}", "0")));

    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t offset;  // of the refused bracket
    };
    // In the first row 256 brackets fill offsets 0 to 255 and the next, at 256, is refused. In the
    // second, the object takes 5 bytes and one level, 255 arrays follow at 5 to 259, and the
    // bracket at 260 is one too many.
    const Case cases[] = {
        {nested(257, "[", "]"), j::default_max_depth, 256},
        {"{\"a\":" + nested(256, "[", "]") + "}", j::default_max_depth, 260},  // objects count too
        {nested(3, "{\"k\":", "}", "0"), 2, 10},                 // a lower limit of its own
        {nested(100'000, "[", "]"), j::default_max_depth, 256},  // the crash reproduction
        {std::string(100'000, '['), j::default_max_depth, 256},  // unclosed: depth is met first
    };
    for (const Case& c : cases) {
        const auto refused = j::parse_strict(c.text, c.limit);
        ASSERT_FALSE(refused) << c.text.substr(0, 40);
        EXPECT_EQ(refused.error().message,
                  "nesting deeper than " + std::to_string(c.limit) + " levels");
        EXPECT_EQ(refused.error().offset, c.offset) << c.text.substr(0, 40);
        EXPECT_EQ(j::parse_strict_ordered(c.text, c.limit).error().offset, c.offset);
    }
    // The limit itself is still allowed: two levels pass under a limit of 2, where three were
    // refused above.
    EXPECT_TRUE(j::parse_strict(nested(2, "{\"k\":", "}", "0"), 2));
}

TEST(StrictJson, messages_quote_at_most_a_short_prefix_of_the_document) {
    const std::string long_text(50'000, 'x');
    const auto dup = j::parse_strict("{\"" + long_text + "\":1,\"" + long_text + "\":2}");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate field `" + std::string(200, 'x') + "\u2026`");

    // A control character ends the string token; the reader quotes the token.
    const auto bad = j::parse_strict("[\"" + long_text + "\x01\"]");
    ASSERT_FALSE(bad);
    // The exact wording is not pinned, only that the message stays short and that the cut token
    // ends in an ellipsis before its closing quote.
    EXPECT_LT(bad.error().message.size(), 400u) << bad.error().message.substr(0, 400);
    EXPECT_NE(bad.error().message.find("\u2026'"), std::string::npos) << bad.error().message;
}
