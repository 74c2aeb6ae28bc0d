/*
 * Checks a type that holds either a value or an error: how QV_TRY passes a callee's error up, and
 * how fail marks an error even when both types are the same.
 */
#include "quorvane_support/result.hpp"

#include <gtest/gtest.h>

#include <string>

using quorvane_support::fail;
using quorvane_support::Result;

namespace {

Result<int, std::string> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(std::string("not a digit"));
    return c - '0';
}

Result<int, std::string> sum_of(char a, char b) {
    // QV_TRY yields the digit or returns the error from sum_of at once: for '2' and 'x', x becomes
    // 2 and the addition is never reached.
    const int x = QV_TRY(parse_digit(a));
    const int y = QV_TRY(parse_digit(b));
    return x + y;
}

Result<void, std::string> check(bool good) {
    if (!good) return fail(std::string("bad"));
    return {};
}

}  // namespace

TEST(Result, carries_a_value_or_an_error_and_try_propagates_the_error) {
    EXPECT_EQ(*sum_of('2', '3'), 5);
    const auto bad = sum_of('2', 'x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a digit");
    EXPECT_EQ(bad.value_or(-1), -1);
    EXPECT_TRUE(check(true));
    EXPECT_EQ(check(false).error(), "bad");
}

TEST(Result, same_value_and_error_types_stay_apart) {
    Result<std::string, std::string> v = std::string("value");
    // With std::string on both sides, only the wrapper made by fail tells an error from a value.
    Result<std::string, std::string> e = fail(std::string("error"));
    EXPECT_TRUE(v);
    EXPECT_FALSE(e);
    EXPECT_EQ(e.error(), "error");
    auto mapped = std::move(e).map_error([](std::string s) { return s.size(); });
    EXPECT_EQ(mapped.error(), 5u);
}
