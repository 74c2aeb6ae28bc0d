/*
 * Checks a comparison of two texts for its answer alone; how long it takes is not measured here.
 */
#include "quorvane_support/constant_time.hpp"

#include <gtest/gtest.h>

TEST(ConstantTime, equal_only_when_length_and_every_byte_agree) {
    using quorvane_support::equal_in_constant_time;
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"abc", "abc", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", std::string_view("abc\0", 4), false},  // a longer text with a zero byte
        {std::string_view("ab\0", 3), "ab", false},
        {"", "a", false},
        {"xbc", "abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equal_in_constant_time(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Each pair is tried both ways round: a comparison that walked only its first argument
        // would take "abc" and "abc\0" for equal in one order.
        EXPECT_EQ(equal_in_constant_time(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}
