/*
 * Pins the JSON form of a spool row from both sides: the exact text serialize_row writes, and
 * which texts parse_row takes back. Writing is compared with one literal string, and the same text
 * is then parsed again and must equal the row it came from. Reading is tried on short hand-written
 * texts, where a missing or unknown key is fine but a wrong value, a repeated key or trailing text
 * is not.
 */
#include "voice_spool/row.hpp"

#include <gtest/gtest.h>

namespace quorvane::voice_spool {
namespace {

TEST(SpoolRow, every_key_is_written_in_order_with_nulls_for_absent_values) {
    Row row;
    row.id = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
    row.started_at_ms = 1700000000123;
    row.route = Route::Cloud;
    row.told = {"setAside"};
    row.not_before_ms = -5;
    EXPECT_EQ(serialize_row(row),
              R"({"id":"0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e","startedAtMs":1700000000123,"language":null,)"
              R"("vocabulary":"","route":"cloud","source":null,"attempt":0,"refusals":0,"notBeforeMs":-5,)"
              R"("decodeStarts":0,"setAside":false,"blanks":0,"blankWaits":false,"told":["setAside"],)"
              R"("transcript":null,"transcriptLanguage":null,"transcriptModel":null,"recording":false})");
    EXPECT_EQ(parse_row(serialize_row(row)), row);
}

TEST(SpoolRow, the_reader_is_strict_on_values_and_lenient_on_keys) {
    struct Case {
        const char* text;
        bool readable;
    };
    // 4294967296 is one past the largest unsigned 32-bit value and 9223372036854775808 one past
    // the largest signed 64-bit one, so both must be refused, not wrapped round. 1.0 is refused
    // although it equals a whole number.
    const Case cases[] = {
        {R"({})", true},
        {R"({"id":"x","someday":{"a":[1]}})", true},
        {R"({"route":"device","language":null,"transcript":"hi"})", true},
        {R"({"id":"x","id":"x"})", false},
        {R"({"route":"phone"})", false},
        {R"({"route":null})", false},
        {R"({"attempt":-1})", false},
        {R"({"attempt":4294967296})", false},
        {R"({"attempt":1.0})", false},
        {R"({"startedAtMs":"1"})", false},
        {R"({"startedAtMs":9223372036854775808})", false},
        {R"({"setAside":0})", false},
        {R"({"told":["a",1]})", false},
        {R"({"vocabulary":null})", false},
        {R"([])", false},
        {R"({"id":"x"} trailing)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_row(c.text).has_value(), c.readable) << c.text;
}

TEST(SpoolRow, missing_keys_take_their_defaults) {
    // 4294967295 is the largest attempt that still fits, just below the refused value above.
    const auto row = parse_row(R"({"id":"a","startedAtMs":-3,"attempt":4294967295})");
    ASSERT_TRUE(row);
    Row expected;
    expected.id = "a";
    expected.started_at_ms = -3;
    expected.attempt = 4294967295u;
    EXPECT_EQ(*row, expected);
}

}  // namespace
}  // namespace quorvane::voice_spool
