#include "quorvane_support/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace ws = quorvane_support::white_space;

// The written list is ICU's White_Space, scalar for scalar.
TEST(WhiteSpace, is_unicodes_white_space_property) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(ws::is_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0)
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, trims_both_ends_and_keeps_the_inside) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {" \t\n word \r\n", "word"},
        {"\xE3\x80\x80\xC2\xA0two words\xE2\x80\xA8", "two words"},  // ideographic, no-break, line sep.
        {"a\xE2\x80\x83" "b", "a\xE2\x80\x83" "b"},
        {" \xC2\xA0 ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},          // an ill-formed byte is kept, never trimmed
        {"\xE2\x80 x", "\xE2\x80 x"},  // a truncated sequence at the front stops the trim
        {"x \xE2\x80", "x \xE2\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(ws::trim(c.text), c.expected) << c.text;
}
