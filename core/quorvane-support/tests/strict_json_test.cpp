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
    const auto ok = j::parse_strict_ordered(R"({"z":1,"a":2})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->dump(), R"({"z":1,"a":2})");
}

TEST(StrictJson, floats_are_written_in_shortest_round_trip_form) {
    EXPECT_EQ(j::format_f32(0.1f), "0.1");
    EXPECT_EQ(j::format_f32(1.0f), "1.0");
    EXPECT_EQ(j::format_f32(-3.25e-7f), "-3.25e-07");
}
