/*
 * Pins down the stored forms of ids, timestamps and embeddings by running values through the
 * encoders and decoders and comparing exact text or bytes. Most tests walk a table of cases in
 * which a null or empty expectation means the input must be refused. Timestamps get two encoders:
 * one gives no text outside the storable years, the other gives a bound that still sorts correctly
 * against stored text. The embedding tests cover byte order and what happens when the blob and the
 * stored dimension disagree.
 */
#include "quorvane_storage/domain.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace quorvane_storage::domain;
using namespace std::chrono;

namespace {

// Adds the time parts to midnight of the date as plain durations, so nothing is range-checked: an
// hour of 24 would roll into the next day instead of failing.
Timestamp at(int y, unsigned mo, unsigned d, int h, int mi, int s, microseconds frac = {}) {
    return Timestamp{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + frac;
}

// Several refused texts are 36 bytes long like a valid id, so a length check alone would let them
// in: the one ending in a space, the one with a hyphen moved by one place, and the one whose last
// two bytes are a single non-ASCII letter.
TEST(Uuid, parse_accepts_only_the_canonical_shape_in_any_case) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: refused
    } cases[] = {
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
        {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", nullptr},
        {"3f2504e04f8911d39a0c0305e82c3301", nullptr},
        {" 3f2504e0-4f89-11d3-9a0c-0305e82c3301", nullptr},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c330 ", nullptr},
        {"gf2504e0-4f89-11d3-9a0c-0305e82c3301", nullptr},
        {"3f2504e04-f89-11d3-9a0c-0305e82c3301", nullptr},
        {"urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301", nullptr},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c33\xC3\xA9", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto id = Uuid::parse(c.text);
        if (c.canonical) {
            ASSERT_TRUE(id) << c.text;
            EXPECT_EQ(id->text(), c.canonical);
        } else {
            EXPECT_FALSE(id) << c.text;
        }
    }
}

TEST(Uuid, version_is_the_first_digit_of_the_third_group) {
    const std::pair<const char*, char> cases[] = {
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", '4'},
        {"3F2504E0-4F89-81D3-8A0C-0305E82C3301", '8'},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", '1'},
    };
    // The result is dereferenced unchecked, so each text in this table has to be one that parses.
    for (const auto& [text, version] : cases) EXPECT_EQ(Uuid::parse(text)->version(), version) << text;
}

// Truncation matters at the top of the range: rounding 9999-12-31 23:59:59.999999 up would carry
// into the year 10000, which no longer fits four digits.
TEST(Timestamp, encoding_truncates_to_milliseconds_in_fixed_width) {
    EXPECT_EQ(encode_timestamp(at(2026, 7, 11, 9, 30, 5, microseconds{123999})), "2026-07-11 09:30:05.123");
    EXPECT_EQ(encode_timestamp(at(2026, 1, 2, 3, 4, 5)), "2026-01-02 03:04:05.000");
    EXPECT_EQ(encode_timestamp(at(1, 1, 1, 0, 0, 0)), "0001-01-01 00:00:00.000");
    EXPECT_EQ(encode_timestamp(at(9999, 12, 31, 23, 59, 59, microseconds{999999})), "9999-12-31 23:59:59.999");
}

// A fraction is either absent or exactly three digits, and a fitting shape is not enough: 30
// February, month 13 and hour 24 are refused too.
TEST(Timestamp, decoding_takes_the_whole_pattern_or_nothing) {
    struct Case {
        const char* text;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"2026-07-11 09:30:05", at(2026, 7, 11, 9, 30, 5)},
        {"2026-07-11 09:30:05.123", at(2026, 7, 11, 9, 30, 5, milliseconds{123})},
        {"2024-02-29 00:00:00.000", at(2024, 2, 29, 0, 0, 0)},
        {"2026-07-11 09:30:05.1", std::nullopt},
        {"2026-07-11 09:30:05.12", std::nullopt},
        {"2026-07-11 09:30:05.123456", std::nullopt},
        {"2026-07-11T09:30:05.000", std::nullopt},
        {"2026-07-11 09:30:05.000Z", std::nullopt},
        {"2026-07-11 09:30:05+02:00", std::nullopt},
        {"2026-02-30 00:00:00.000", std::nullopt},
        {"2026-13-01 00:00:00.000", std::nullopt},
        {"2026-07-11 24:00:00.000", std::nullopt},
        {"2026-07-11 09:60:00.000", std::nullopt},
        {"2026-7-11 09:30:05.000", std::nullopt},
        {"+026-07-11 09:30:05.000", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_timestamp(c.text), c.expected) << c.text;
}

TEST(Timestamp, stored_text_round_trips) {
    // Seven milliseconds must be padded to ".007" to come back unchanged, and a whole number of
    // milliseconds loses nothing to truncation.
    const Timestamp t = at(2031, 12, 31, 23, 59, 58, milliseconds{7});
    EXPECT_EQ(decode_timestamp(*encode_timestamp(t)), t);
}

TEST(Timestamp, outside_the_storable_years_there_is_no_stored_text_and_bounds_still_order) {
    const Timestamp first = at(0, 1, 1, 0, 0, 0);
    const Timestamp last = at(9999, 12, 31, 23, 59, 59, microseconds{999999});
    // The first two are one microsecond outside either end of the range, so they fix its exact
    // edges.
    const Timestamp refused[] = {first - microseconds{1}, last + microseconds{1},
                                 at(-1, 12, 31, 23, 59, 0), at(10000, 1, 1, 0, 0, 0),
                                 at(32767, 12, 31, 0, 0, 0)};
    for (const Timestamp& t : refused)
        EXPECT_EQ(encode_timestamp(t), std::nullopt) << t.time_since_epoch().count();
    // Every text written is one the decoder reads back.
    for (const Timestamp& t : {first, last}) {
        ASSERT_TRUE(encode_timestamp(t));
        // The last instant returns as .999 with its remaining 999 microseconds dropped, hence the
        // comparison with the floored value.
        EXPECT_EQ(decode_timestamp(*encode_timestamp(t)), floor<milliseconds>(t));
    }

    // Bounds compare with every stored text as the instants compare.
    const std::string stored_first = *encode_timestamp(first),
                      stored_last = *encode_timestamp(last);
    // An instant before the range becomes the earliest stored text, so a lower bound made from it
    // still admits every storable row.
    EXPECT_EQ(encode_timestamp_bound(first - hours{24}), stored_first);
    // Plain digits would break this order: a text starting "10000" sorts before one starting
    // "9999".
    EXPECT_GT(encode_timestamp_bound(last + microseconds{1}), stored_last);
    EXPECT_EQ(encode_timestamp_bound(at(2026, 1, 2, 3, 4, 5)), "2026-01-02 03:04:05.000");
}

TEST(Embedding, encodes_little_endian_floats_and_none_for_empty) {
    EXPECT_FALSE(encode_embedding({}));
    auto one = encode_embedding({1.0f});
    ASSERT_TRUE(one);
    // 1.0f has the bits 0x3F800000, written here lowest byte first.
    EXPECT_EQ(*one, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    auto values = std::vector<float>{0.5f, -2.25f, 3.0e-8f};
    EXPECT_EQ(decode_embedding(encode_embedding(values), 3), values);
}

TEST(Embedding, decoding_needs_enough_bytes_for_the_dimension) {
    const std::vector<std::uint8_t> twelve(12, 0);
    // Surplus bytes are tolerated: two floats take 8 of the 12. In the next check three floats
    // need 12 bytes and 8 are there, so the result is empty, not a shorter vector.
    EXPECT_EQ(decode_embedding(twelve, 2).size(), 2u);
    EXPECT_TRUE(decode_embedding(std::vector<std::uint8_t>(8, 0), 3).empty());
    EXPECT_TRUE(decode_embedding(std::nullopt, 384).empty());
    EXPECT_TRUE(decode_embedding(std::vector<std::uint8_t>(16, 0), 0).empty());
    EXPECT_TRUE(decode_embedding(std::vector<std::uint8_t>(16, 0), -1).empty());
    // A stored dimension this large must not wrap around when multiplied by 4.
    EXPECT_TRUE(decode_embedding(std::vector<std::uint8_t>(16, 0), INT64_MAX).empty());
    // Four times 2^62 is 2^64, which is 0 in 64 bits, so a size check on the wrapped product would
    // pass for any blob.
    EXPECT_TRUE(decode_embedding(std::vector<std::uint8_t>(16, 0), INT64_C(1) << 62).empty());
}

}  // namespace
