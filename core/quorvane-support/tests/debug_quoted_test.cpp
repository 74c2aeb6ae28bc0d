#include "quorvane_support/debug_quoted.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quorvane_support/utf8.hpp"

namespace {

using quorvane_support::debug_quoted;

TEST(DebugQuoted, escapes_what_a_debugging_print_escapes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Mars/X", "\"Mars/X\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},            // a C1 control
        {"\xC3\xA9\xE5\x8C\x97", "\"\xC3\xA9\xE5\x8C\x97\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},            // ill-formed: U+FFFD
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.expected) << c.text;
}

// A message quoting a value never grows with it: the cap counts characters,
// so a long run of multi-byte letters is cut between two of them.
TEST(DebugQuoted, caps_the_value_at_the_quote_limit_with_an_ellipsis) {
    const std::size_t limit = quorvane_support::utf8::quote_limit;
    EXPECT_EQ(debug_quoted(std::string(limit, 'a')), "\"" + std::string(limit, 'a') + "\"");
    EXPECT_EQ(debug_quoted(std::string(10'000, 'a')), "\"" + std::string(limit, 'a') + "\u2026\"");
    std::string letters;
    for (int i = 0; i < 5'000; ++i) letters += "\xE5\x8C\x97";
    const std::string out = debug_quoted(letters);
    std::string expected = "\"";
    for (std::size_t i = 0; i < limit; ++i) expected += "\xE5\x8C\x97";
    EXPECT_EQ(out, expected + "\u2026\"");
    EXPECT_EQ(debug_quoted("abcdef", 3), "\"abc\u2026\"");
}

}  // namespace
