#include "quorvane_support/utf8.hpp"

#include <gtest/gtest.h>

namespace u = quorvane_support::utf8;

TEST(Utf8, decodes_well_formed_scalars_and_replaces_ill_formed_ones) {
    struct Case {
        std::string bytes;
        char32_t scalar;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"a", U'a', 1, true},
        {"\xC3\xA9", U'é', 2, true},
        {"\xE5\x8C\x97", U'北', 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xC0\xAF", 0xFFFD, 1, false},          // overlong lead byte
        {"\xE0\x80\xAF", 0xFFFD, 1, false},      // overlong three-byte form
        {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
        {"\xE5\x8C", 0xFFFD, 2, false},          // truncated
        {"\x80", 0xFFFD, 1, false},              // stray continuation
    };
    for (const Case& c : cases) {
        const auto d = u::decode(c.bytes, 0);
        EXPECT_EQ(d.scalar, c.scalar) << c.bytes;
        EXPECT_EQ(d.length, c.length) << c.bytes;
        EXPECT_EQ(d.valid, c.valid) << c.bytes;
    }
}

// Every sequence of one to three bytes, truncated or not, decoded as the
// well-formed byte ranges of the Unicode standard (its table 3-7) say: the
// scalar of a well-formed sequence, else U+FFFD over the maximal prefix.
TEST(Utf8, decode_follows_the_well_formed_byte_ranges_for_every_short_sequence) {
    struct Row {
        unsigned char first_lo, first_hi;
        std::size_t need;
        unsigned char second_lo, second_hi;
    };
    const Row rows[] = {
        {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
        {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
        {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
    };
    auto expected = [&](const unsigned char* b, std::size_t n) -> u::Decoded {
        if (b[0] < 0x80) return {b[0], 1, true};
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (b[0] >= r.first_lo && b[0] <= r.first_hi) row = &r;
        if (!row) return {u::replacement, 1, false};
        char32_t scalar = b[0] & (0x7F >> (row->need + 1));
        for (std::size_t i = 1; i <= row->need; ++i) {
            if (i >= n) return {u::replacement, i, false};
            const unsigned char lo = i == 1 ? row->second_lo : 0x80, hi = i == 1 ? row->second_hi : 0xBF;
            if (b[i] < lo || b[i] > hi) return {u::replacement, i, false};
            scalar = (scalar << 6) | (b[i] & 0x3F);
        }
        return {scalar, row->need + 1, true};
    };
    unsigned char bytes[4] = {0, 0, 0, 0x80};
    for (unsigned a = 0x80; a < 0x100; ++a) {
        for (unsigned b = 0; b < 0x100; ++b) {
            for (unsigned c = 0; c < 0x100; c += (b >= 0x80 && b < 0xC0) ? 1 : 0x3F) {
                bytes[0] = static_cast<unsigned char>(a);
                bytes[1] = static_cast<unsigned char>(b);
                bytes[2] = static_cast<unsigned char>(c);
                for (std::size_t n = 1; n <= 4; ++n) {
                    const auto got = u::decode(std::string_view(reinterpret_cast<const char*>(bytes), n), 0);
                    const auto want = expected(bytes, n);
                    if (got.scalar != want.scalar || got.length != want.length || got.valid != want.valid) {
                        FAIL() << std::hex << a << " " << b << " " << c << " of " << n;
                    }
                }
            }
        }
    }
}

TEST(Utf8, sanitize_keeps_valid_text_and_replaces_each_bad_sequence) {
    EXPECT_EQ(u::sanitize("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(u::sanitize("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_FALSE(u::is_valid("a\xFF"));
}

// The check reads ASCII a word at a time: a bad or a good sequence is seen
// wherever it falls in a word, across two words, or in the bytes after the
// last whole word.
TEST(Utf8, is_valid_finds_every_sequence_at_every_place_in_a_word) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"\xC3\xA9", true},          {"\xE5\x8C\x97", true}, {"\xF0\x9F\x98\x80", true},
        {"\xFF", false},              {"\x80", false},        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},      {"\xE5\x8C", false},    {"\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
                EXPECT_EQ(u::is_valid(text), c.valid) << before << " " << after << " " << c.bytes;
            }
        }
    }
    EXPECT_TRUE(u::is_valid(""));
    EXPECT_TRUE(u::is_valid(std::string(64, 'x')));
    // A truncated sequence at the very end, after whole words of ASCII.
    EXPECT_FALSE(u::is_valid(std::string(16, 'x') + "\xE5"));
    // The end of a run of plain bytes, wherever it stands.
    for (std::size_t at = 0; at <= 24; ++at) {
        EXPECT_EQ(u::ascii_run_end(std::string(24, 'a').insert(at, "\xC3\xA9"), 0), at);
        EXPECT_EQ(u::ascii_run_end(std::string(at, 'a'), 0), at);
    }
}

TEST(Utf8, boundaries_and_utf16_lengths) {
    const std::string text = "\xF0\x9F\x98\x80 r";  // emoji, space, r
    EXPECT_TRUE(u::is_boundary(text, 0));
    EXPECT_FALSE(u::is_boundary(text, 2));
    EXPECT_TRUE(u::is_boundary(text, 4));
    EXPECT_EQ(u::floor_boundary(text, 2), 0u);
    EXPECT_EQ(u::ceil_boundary(text, 2), 4u);
    EXPECT_EQ(u::utf16_length(text, 5), 3u);
    EXPECT_EQ(u::scalar_count(text), 3u);
    // ASCII runs around ill-formed bytes: each step of decode is one scalar.
    EXPECT_EQ(u::scalar_count("ab\xE2\x82" "cd\xFF"), 6u);
    EXPECT_EQ(u::scalar_count(""), 0u);
    EXPECT_EQ(u::from_utf32(u::to_utf32(text)), text);
}

TEST(Utf8, clip_counts_scalars_and_never_cuts_inside_a_sequence) {
    const std::string e_acute = "\xC3\xA9";
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 3, "abc"},  // exactly at the limit: untouched
        {"abcd", 3, "abc\u2026"},
        {e_acute + e_acute + e_acute, 2,
         e_acute + e_acute + "\u2026"},  // two bytes each, counted once
        {"a" + emoji + "b", 2, "a" + emoji + "\u2026"},
        {"a\xFF\xFF"
         "b",
         2, "a\xFF\u2026"},           // an ill-formed byte is one step
        {"a\xE5\x8C", 1, "a\u2026"},  // a truncated tail is never split
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(u::clip(c.text, c.max), c.expected) << c.text;
    EXPECT_EQ(u::prefix_bytes("a" + emoji, 2), 5u);
    EXPECT_EQ(u::prefix_bytes("ab", 9), 2u);
}
