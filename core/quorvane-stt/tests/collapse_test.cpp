#include "quorvane_stt/collapse.hpp"

#include <gtest/gtest.h>

namespace {

using quorvane_stt::collapse;
using quorvane_stt::Collapsed;

std::string times(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(Collapse, folds_twelve_or_more_copies_of_the_shortest_unit) {
    constexpr std::string_view distinct = "abcdefghijklmnopqrstuvwxyzABCDEFG";  // 33
    struct Case {
        std::string text;
        Collapsed expected;
    } cases[] = {
        {times("ha", 12), {"ha", 22, 2}},
        {times("a", 12), {"a", 11, 1}},
        {times("abc", 12), {"abc", 33, 3}},
        {times("ha", 11), {times("ha", 11), 0, 0}},
        {times("a", 11), {times("a", 11), 0, 0}},
        {"no repetition here", {"no repetition here", 0, 0}},
        {"", {"", 0, 0}},
        // "aa" repeated 12 times is "a" 24 times: the shorter unit wins.
        {times("aa", 12), {"a", 23, 1}},
        // Counted in characters, not bytes.
        {times("ß", 12), {"ß", 11, 1}},
        {"x" + times("la ", 13) + "y", {"xla y", 36, 3}},
        // The first unit length is the first fold's, not the longest.
        {times("a", 12) + "-" + times("bc", 12), {"a-bc", 11 + 22, 1}},
        // Units of up to 32 characters fold; a period of 33 is left.
        {times(distinct.substr(0, 32), 12), {std::string(distinct.substr(0, 32)), 32 * 11, 32}},
        {times(distinct, 12), {times(distinct, 12), 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(collapse(c.text), c.expected) << c.text;
}

}  // namespace
