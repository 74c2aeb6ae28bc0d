/*
 * Checks that base64 encoding and decoding undo each other and that decoding refuses texts the
 * encoder would not write. Fixed tables pin known spellings, then generated bytes cover many
 * lengths and each position of a longer text.
 */
#include "quorvane_support/base64.hpp"

#include <gtest/gtest.h>

#include <random>

namespace b64 = quorvane_support::base64;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(Base64, writes_the_padded_standard_alphabet) {
    struct Case {
        std::string_view plain, text;
    };
    // The bytes FB FF split into the six-bit values 62, 63 and 60, so the last row reaches both
    // '+' and '/'.
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                          {"\xfb\xff", "+/8="}};
    for (const auto& c : cases) {
        EXPECT_EQ(b64::encode(c.plain), c.text);
        EXPECT_EQ(b64::decode(c.text), bytes_of(c.plain)) << c.text;
    }
}

TEST(Base64, reads_only_the_canonical_spelling) {
    // In "Zh==" the h is 33, binary 100001. Only its top two bits belong to the byte, so the low
    // four must be zero, as they are in g, 32.
    const std::string_view refused[] = {
        "Zg",        // padding missing
        "Zg=",       // padding short
        "Zh==",      // bits below the last byte set
        "Zm9=",      // the same with one "="
        "Zg==Zg==",  // padding inside
        "Z===",      // three "="
        "Zm9v\n",    // a line end
        "Zm 9",      // a space
        "Zm-_",      // the URL-safe alphabet
        "Zg=A",      // "=" before a letter
        "====",
    };
    for (auto text : refused) EXPECT_FALSE(b64::decode(text)) << text;
}

TEST(Base64, every_length_round_trips) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 200; ++n) {
        // The text is checked before a byte is added, so the lengths run from 0 to 199.
        const std::string text = b64::encode(bytes);
        EXPECT_EQ(b64::decode(text), bytes) << n;
        bytes.push_back(static_cast<std::uint8_t>(random()));
    }
}

TEST(Base64, a_byte_outside_the_alphabet_is_refused_wherever_it_stands) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 45; ++n) bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    const std::string text = b64::encode(bytes);  // 60 characters, no padding
    ASSERT_EQ(b64::decode(text), bytes);
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const char stray : {'-', '_', ' ', '\n', '.', '\0', '\x80', '\xff'}) {
            std::string spoilt = text;
            spoilt[at] = stray;
            EXPECT_FALSE(b64::decode(spoilt)) << "byte " << int(static_cast<unsigned char>(stray)) << " at " << at;
        }
        // Padding counts only at the end.
        if (at + 4 < text.size()) {
            // Reached for positions 0 to 55; the last group, 56 to 59, is left out because '=' may
            // be genuine padding there.
            std::string padded_early = text;
            padded_early[at] = '=';
            EXPECT_FALSE(b64::decode(padded_early)) << "= at " << at;
        }
    }
}
