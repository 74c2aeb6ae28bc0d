/*
 * Checks how amounts are found and counted in free text, and how the text is prepared for that.
 * literal_count has to treat grouped digits, scale words and slang as single amounts while leaving
 * out dates and clock times. The blanking helpers are tested separately, since positions in the
 * text stay usable only if blanking keeps the byte length. Most tests are tables of text and
 * expected count, and one feeds random mixtures of awkward pieces to catch exceptions and broken
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "quorvane_support/utf8.hpp"
#include "readall/numbers.hpp"

namespace quorvane_ask::readall::numbers {
namespace {

struct Count {
    const char* text;
    std::uint64_t expected;
};

// Takes a pointer range so that tables of different lengths can share one loop; the text in the
// message tells which row failed.
void expect_counts(const Count* begin, const Count* end) {
    for (const Count* c = begin; c != end; ++c)
        EXPECT_EQ(literal_count(c->text), c->expected) << c->text;
}

TEST(LiteralCount, separators_join_digit_groups_into_one_literal) {
    // A space between digits joins them, so "3 5" is one literal, while a word between them
    // separates: "1,5 and 2,5" gives two.
    const Count cases[] = {
        {"", 0},
        {"no numbers here", 0},
        {"paid 1 000 000 for it", 1},
        {"1.000.000", 1},
        {"1'000", 1},
        {"3 5", 1},
        {"1,5 and 2,5", 2},
        {"１２３", 1},
        {"5万", 1},
        {"5k", 1},
        {"1.2k", 1},
        {"3 mil", 1},
    };
    expect_counts(std::begin(cases), std::end(cases));
}

TEST(LiteralCount, dates_are_no_literals) {
    // A slash pair is a date only if one side is too large for a month: 25/12 and 12/25 vanish,
    // but 5/10 and 3/4 could be either and stay two numbers.
    const Count cases[] = {
        {"2026-07-11", 0},
        {"11/07/2026", 0},
        {"2026年7月11日", 0},
        {"7月11日", 0},
        {"3 de marzo", 0},
        {"March 3rd", 0},
        {"5th of May", 0},
        {"3 января", 0},
        {"25/12", 0},
        {"12/25", 0},
        {"5/10", 2},
        {"3/4", 2},
        {"2026년 7월 11일", 0},
        {"paid 40 on 2026-07-11", 1},
    };
    expect_counts(std::begin(cases), std::end(cases));
}

TEST(LiteralCount, clock_times_are_no_literals_but_a_bare_clock_is) {
    // An hour needs a hint such as pm, h, Uhr or a leading "at" to be dropped. "12:30" has none
    // and counts once. "3時間" is a length of time and counts, while "3時" is an hour of the day and
    // does not.
    const Count cases[] = {
        {"at 7", 0},  {"7pm", 0},   {"7:30 a.m.", 0}, {"14h30", 0}, {"18h", 0},
        {"8 Uhr", 0}, {"um 10", 0}, {"a las 8", 0},   {"12:30", 1}, {"1:05:30", 1},
        {"3時間", 1}, {"3시간", 1}, {"3時", 0},       {"3点", 0},
    };
    expect_counts(std::begin(cases), std::end(cases));
}

TEST(LiteralCount, scale_words_join_the_parts_of_one_amount) {
    // Parts join while the scale falls: "2 milhões e 500 mil" is one amount, but "2 mil 3
    // millones" rises and makes two. After "2 mil" a plain 500 joins, whereas 50, 500,25 and 500kg
    // stand alone. "y medio" closes the amount, so a following 500 is a second one. Scale words
    // without a digit count nothing.
    const Count cases[] = {
        {"2 milhões e 500 mil", 1},
        {"2 millones 500 mil", 1},
        {"2 mil 500", 1},
        {"2 mil 50", 2},
        {"2 mil 3 millones", 2},
        {"1 millón y medio 500", 2},
        {"1 millón y medio", 1},
        {"a million and a half", 0},
        {"2 mil y media docena", 1},
        {"mil millones", 0},
        {"2 mil millones", 1},
        {"2 millones de pesos", 1},
        {"1 million d'euros", 1},
        {"2 mil 500,25", 2},
        {"2 mil 500kg", 2},
        {"5 Mio. Euro", 1},
    };
    expect_counts(std::begin(cases), std::end(cases));
}

TEST(LiteralCount, slang_amounts_only_in_lower_case) {
    // The case of the noun decides, not that of the article: "UNA luca" counts, "una Luca" does
    // not.
    const Count cases[] = {
        {"una luca", 1}, {"una Luca", 0}, {"Luca", 0}, {"un palo", 1}, {"UNA luca", 1},
    };
    expect_counts(std::begin(cases), std::end(cases));
}

TEST(LiteralCount, malformed_and_odd_text_still_counts) {
    EXPECT_EQ(literal_count("\xff 12 \xfe"), 1u);
    EXPECT_EQ(literal_count(std::string(5000, '9')), 1u);
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "5k € ";
    EXPECT_EQ(literal_count(many), 2000u);
}

TEST(LiteralCount, any_bytes_get_a_count_and_blanking_keeps_valid_text_whole) {
    // Bytes drawn from the characters the patterns care about, and stray
    // continuation and lead bytes.
    const std::vector<std::string> pieces = {
        "1",    "2",   "0",  ":",       "/",
        "-",    ".",   ",",  " ",       "\u00A0",
        "年",   "月",  "日", "時",      "間",
        "k",    "mil", "e",  "y medio", "una luca",
        "€",    "R$",  "pm", "at ",     "(= Sat, Jul 11, 2026)",
        "\x80", "\xE5"};
    // The fixed seed and the plain remainder, instead of a library distribution, give the same
    // texts on every platform, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        EXPECT_NO_THROW((void)literal_count(text)) << text;
        // Counting must survive the raw bytes, but blanking promises its result just for valid
        // text, so the text is sanitized first. Blanking half a character would keep the size and
        // still fail the validity check.
        const auto valid = quorvane_support::utf8::sanitize(text);
        const auto blanked = without_dates(valid);
        EXPECT_EQ(blanked.size(), valid.size()) << valid;
        EXPECT_TRUE(quorvane_support::utf8::is_valid(blanked)) << valid;
    }
}

TEST(Literals, an_abbreviation_is_read_only_beside_money) {
    struct Case {
        const char* text;
        std::size_t end;
    };
    // end is the byte offset just past the literal. In "€5m" the sign takes three bytes, so the
    // literal ends at 5 with the m included; in "5 m away" no money is near, the m is left out and
    // the end is 1.
    const Case cases[] = {
        {"5k€", 2},      {"5 k €", 3},   {"€5m", 5},  {"5 m away", 1}, {"5m", 1},
        {"5 bn USD", 4}, {"R$ 5 mi", 7}, {"5 mi", 1}, {"5 md €", 4},   {"5 bi-", 1},
    };
    for (const auto& c : cases) {
        const auto found = literals(c.text);
        // front() on an empty result is undefined, so the test has to stop here when nothing was
        // found.
        ASSERT_FALSE(found.empty()) << c.text;
        EXPECT_EQ(found.front().end, c.end) << c.text;
    }
}

TEST(Blanking, dates_become_spaces_of_the_same_byte_length) {
    const std::string text = "paid 40 on 2026年7月11日 at 7pm";
    const auto blanked = without_dates(text);
    EXPECT_EQ(blanked.size(), text.size());
    EXPECT_EQ(blanked.substr(0, 10), "paid 40 on");
    // The search starts behind "paid 40 on", so it covers the date and also the 7 of "7pm".
    EXPECT_EQ(blanked.find_first_of("0123456789", 10), std::string::npos);
    // The article becomes a 1 padded to its old length: "una" turns into 1 and two spaces, "un"
    // into 1 and one space.
    EXPECT_EQ(one_before_slang("una luca y un palo"), "1   luca y 1  palo");
    // This one does not keep the length: each full-width character takes three bytes and its ASCII
    // form one, so 21 bytes become 7.
    EXPECT_EQ(ascii_digits("１２，５：３０"), "12,5:30");
}

TEST(Blanking, annotator_tags_become_iso_days) {
    const struct {
        const char* text;
        // A tag that names no real day, such as Foo 11 or Feb 30, has to stay exactly as written.
        const char* expected;
    } cases[] = {
        {"dentist (= Sat, Jul 11, 2026) at 3", "dentist (= 2026-07-11) at 3"},
        {"(= Sat, Foo 11, 2026)", "(= Sat, Foo 11, 2026)"},
        {"(= Mon, Feb 30, 2026)", "(= Mon, Feb 30, 2026)"},
        {"a (= Sat, Jul 11, 2026) b (= Sun, Jul 12, 2026)", "a (= 2026-07-11) b (= 2026-07-12)"},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_annotation_tags(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvane_ask::readall::numbers
