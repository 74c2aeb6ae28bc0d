/*
 * Pins the text form of a relay cursor, two unsigned 64-bit numbers joined by one colon. A table
 * feeds tokens to the parser and compares the optional result; a second test prints cursors and
 * parses them back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorvane_sync/wire/cursor.hpp"

namespace {

using quorvane_sync::relay::Cursor;

// An empty `parsed` means the parser must refuse the token.
struct CursorTokenCase {
    const char* token;
    std::optional<Cursor> parsed;
};

TEST(RelayCursor, parse_accepts_only_the_token_form) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    // 18446744073709551615 is the largest 64-bit value and parses; one more is refused on either
    // side of the colon instead of wrapping to 0. One leading plus and leading zeros pass, spaces
    // and signs elsewhere do not.
    const CursorTokenCase cases[] = {
        {"", Cursor{0, 0}},
        {"7:42", Cursor{7, 42}},
        {"+7:+42", Cursor{7, 42}},
        {"0:0", Cursor{0, 0}},
        {"007:042", Cursor{7, 42}},
        {"18446744073709551615:18446744073709551615", Cursor{kMax, kMax}},
        {"7:", std::nullopt},
        {":42", std::nullopt},
        {":", std::nullopt},
        {"7", std::nullopt},
        {"7:4:2", std::nullopt},
        {"-1:2", std::nullopt},
        {"1:-2", std::nullopt},
        {"++7:2", std::nullopt},
        {"+:2", std::nullopt},
        {" 7:2", std::nullopt},
        {"7:2 ", std::nullopt},
        {"7 :2", std::nullopt},
        {"18446744073709551616:0", std::nullopt},
        {"0:18446744073709551616", std::nullopt},
        {"3:x", std::nullopt},
        {"0x7:2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cursor::parse(c.token), c.parsed) << '"' << c.token << '"';
    }
}

TEST(RelayCursor, token_is_plain_decimal_and_reads_back) {
    EXPECT_EQ((Cursor{0, 0}).to_token(), "0:0");
    EXPECT_EQ((Cursor{3, 1250}).to_token(), "3:1250");
    const Cursor cursors[] = {{0, 0}, {1, 0}, {0, 1}, {3, 1250}, {~std::uint64_t{0}, ~std::uint64_t{0}}};
    // Equality after the round trip catches a half that is swapped or cut.
    for (const auto& cursor : cursors) {
        EXPECT_EQ(Cursor::parse(cursor.to_token()), cursor) << cursor.to_token();
    }
}

}  // namespace
