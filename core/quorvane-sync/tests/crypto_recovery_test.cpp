// The recovery code's text form: formatting, lenient reading of what users
// type, and every refusal with its text.
#include <gtest/gtest.h>

#include <random>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto/recovery.hpp"

namespace {

using namespace quorvane_sync::crypto::recovery;
using quorvane_sync::testing::fixture_account;

RecoveryCode rc_of(std::uint8_t fill) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(fill);
    return RecoveryCode::of(bytes);
}

// A code text with the symbols at `at` (0-based among the 27) replaced.
std::string rc_with_symbol(std::string text, std::size_t at, char symbol) {
    std::size_t seen = 0;
    // Starts behind the four characters of "QV1-" and does not count dashes. Symbol 7 of a
    // formatted code is therefore at text index 12, as the dash at index 9 is skipped.
    for (std::size_t i = 4; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        // Compares before counting up, which makes `at` 0-based. If `at` is past the last symbol,
        // the text comes back unchanged.
        if (seen++ == at) {
            text[i] = symbol;
            break;
        }
    }
    return text;
}

// Turns success into the word "parsed", so a case that should fail but parses shows up as a plain
// text mismatch.
std::string rc_message(std::string_view text) {
    auto got = RecoveryCode::parse(text);
    return got ? std::string("parsed") : got.error().message();
}

TEST(RecoveryCode, FormatsAndParsesBack) {
    const auto zero = rc_of(0);
    EXPECT_EQ(zero.format(), "QV1-00000-00000-00000-00000-00000-00");
    auto back = RecoveryCode::parse(zero.format());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == zero);

    std::mt19937_64 rng(93);
    for (int i = 0; i < 2000; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const auto code = RecoveryCode::of(bytes);
        const std::string text = code.format();
        // The 16 bytes are 128 bits, which take 26 symbols of five bits with two padding bits left
        // over. One check symbol makes 27; with the four characters of the prefix and five dashes
        // the text has 36.
        ASSERT_EQ(text.size(), 36u);
        auto again = RecoveryCode::parse(text);
        ASSERT_TRUE(again) << text << ": " << again.error().message();
        ASSERT_TRUE(*again == code) << text;
    }
}

TEST(RecoveryCode, ReadsWhatUsersTypeAlike) {
    const auto code = RecoveryCode::derive(fixture_account(), quorvane_sync::testing::counting32(1));
    const std::string text = code.format();
    std::string lower, bare, spaced = text;
    for (char c : text) {
        // The cast is needed because std::tolower has undefined behaviour for negative values,
        // which a plain char may hold.
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (c != '-') bare.push_back(c);
    }
    for (char& c : spaced)
        if (c == '-') c = ' ';
    // The last variant is wrapped in a no-break space and an ideographic space. Both take several
    // bytes in UTF-8, so trimming ASCII blanks alone would not be enough.
    const std::string variants[] = {lower, bare, spaced, "\n  " + text + " \r\n",
                                    "\u00A0" + text + "\u3000"};
    for (const auto& v : variants) {
        auto got = RecoveryCode::parse(v);
        ASSERT_TRUE(got) << v << ": " << got.error().message();
        EXPECT_TRUE(*got == code) << v;
    }
    // O reads as 0; I and L as 1, in either case, wherever they stand.
    std::mt19937_64 rng(1093);
    int tried = 0;
    for (int i = 0; i < 500; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() & 0x11);  // many 0 and 1 symbols
        const auto sample = RecoveryCode::of(bytes);
        std::string typed = sample.format();
        const char* ones = "IiLl";
        // Starts at 4 because the prefix is not read leniently: QVI is refused in the next test.
        // The index picks the spelling, so upper and lower case forms mix within one text.
        for (std::size_t at = 4; at < typed.size(); ++at) {
            if (typed[at] == '0') typed[at] = at % 2 ? 'O' : 'o';
            if (typed[at] == '1') typed[at] = ones[at % 4];
        }
        // A sample without a 0 or 1 would be typed unchanged and prove nothing. It is skipped, and
        // the count below makes sure that over 400 of the 500 were real trials.
        if (typed == sample.format()) continue;
        ++tried;
        auto got = RecoveryCode::parse(typed);
        ASSERT_TRUE(got) << typed << ": " << got.error().message();
        EXPECT_TRUE(*got == sample) << typed;
    }
    EXPECT_GT(tried, 400);
}

TEST(RecoveryCode, RefusesWithTheRightText) {
    const std::string zero = rc_of(0).format();
    // A code whose 26th symbol carries a padding bit and whose check
    // symbol was computed over it: 0 * ... * 1 modulo 37 is 1.
    const std::string padded = rc_with_symbol(rc_with_symbol(zero, 25, '1'), 26, '1');
    // The rows also fix which complaint wins. An extra "0!" reports 28 symbols, so the '!' is not
    // reached, and é after four symbols is reported as invalid before the short count. The padded
    // code has a matching check symbol, so only the padding rule can refuse it.
    const std::pair<std::string, std::string> cases[] = {
        {"QV1", "expected 27 symbols, found 0"},
        {"", "a recovery code starts with QV1"},
        {"QV", "a recovery code starts with QV1"},
        {"QVI-00000-00000-00000-00000-00000-00", "a recovery code starts with QV1"},
        {"QX1-00000-00000-00000-00000-00000-00", "a recovery code starts with QV1"},
        {zero.substr(0, 35), "expected 27 symbols, found 26"},
        {zero + "0", "expected 27 symbols, found 28"},
        {zero + "0!", "expected 27 symbols, found 28"},
        {rc_with_symbol(zero, 3, 'U'), "symbol 3 is not valid here: 'U'"},
        {rc_with_symbol(zero, 0, '*'), "symbol 0 is not valid here: '*'"},
        {rc_with_symbol(zero, 7, '#'), "symbol 7 is not valid here: '#'"},
        {rc_with_symbol(zero, 9, '\''), "symbol 9 is not valid here: '\\''"},
        {rc_with_symbol(zero, 9, '\x01'), "symbol 9 is not valid here: '\\u{1}'"},
        {"QV1-0000\xC3\xA9", "symbol 4 is not valid here: '\xC3\xA9'"},
        {rc_with_symbol(zero, 26, 'U'), "the check symbol does not match"},
        {rc_with_symbol(zero, 10, '1'), "the check symbol does not match"},
        {padded, "the padding bits are not zero"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(rc_message(text), expected) << text;
}

TEST(RecoveryCode, AcceptsTheLastCheckSymbolOnlyAtTheEnd) {
    // Find a code whose check value is 36, shown as "U".
    std::mt19937_64 rng(3693);
    // The check value is a remainder modulo 37, so about one code in 37 ends in U. A hit comes
    // early, and the limit only keeps the loop from running on if format stopped producing that
    // symbol.
    for (int i = 0; i < 100000; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const auto code = RecoveryCode::of(bytes);
        const std::string text = code.format();
        if (text.back() != 'U') continue;
        auto got = RecoveryCode::parse(text);
        ASSERT_TRUE(got) << text;
        EXPECT_TRUE(*got == code);
        std::string lower = text;
        lower.back() = 'u';
        EXPECT_TRUE(RecoveryCode::parse(lower)) << lower;
        // One matching code is enough. Leaving the loop without one reaches FAIL, so the test
        // cannot pass without having checked a U.
        return;
    }
    FAIL() << "no code with check value 36 among the samples";
}

}  // namespace
