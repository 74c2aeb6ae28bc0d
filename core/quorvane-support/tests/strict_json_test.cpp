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
