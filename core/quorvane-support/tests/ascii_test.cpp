/*
 * Checks byte-wise ASCII helpers that trim text, read hex digits and compare ids without regard to
 * case, feeding each one bytes that lie just outside the set it accepts.
 */
#include "quorvane_support/ascii.hpp"

#include <gtest/gtest.h>

namespace a = quorvane_support::ascii;

TEST(Ascii, trims_the_six_ascii_spaces_and_nothing_else) {
    EXPECT_EQ(a::trim(" \t\n\r\f\vauto \t\n\r\f\v"), "auto");
    EXPECT_EQ(a::trim("  in  side  "), "in  side");
    EXPECT_EQ(a::trim(" \t "), "");
    // A no-break space is a person's white space, not a protocol's.
    EXPECT_EQ(a::trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
    // The explicit length keeps the leading zero byte in the view; from the bare literal both
    // views would be empty and the check would prove nothing.
    EXPECT_EQ(a::trim(std::string_view("\0x", 2)), std::string_view("\0x", 2));
}

TEST(Ascii, reads_hex_digits_of_either_case) {
    const std::string_view digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(a::hex_value(digits[i]), values[i]) << digits[i];
    // Several of these are direct neighbours of the accepted ranges: '/' and ':' around the
    // digits, '@' and 'G' around the capitals, '`' and 'g' around the small letters.
    for (char c : std::string_view("gG/:@`-\x80 ")) EXPECT_EQ(a::hex_value(c), -1) << c;
}

TEST(Ascii, compares_ids_blind_to_letter_case_only) {
    EXPECT_TRUE(a::equal_ignoring_case("0F8C2A54-3B7E", "0f8c2a54-3b7e"));
    EXPECT_FALSE(a::equal_ignoring_case("0F8C2A54-3B7E", "0f8c2a54-3b7"));
    EXPECT_FALSE(a::equal_ignoring_case("a-b", "a_b"));
    EXPECT_FALSE(a::equal_ignoring_case("\xC3\x89", "\xC3\xA9"));  // É and é are not ASCII
    EXPECT_TRUE(a::equal_ignoring_case("", ""));
}
