/*
 * Checks how a currency marker beside a number is recognised from the text just before or just
 * after it. Tables of short strings run through the matchers, from general signs and words to
 * Brazilian and other Latin American markers, and a failing row prints its own text. The helpers
 * that find word and symbol edges are tested directly as well. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "readall/verify.hpp"

namespace quorvane_ask::readall::verify {
namespace {

struct OneSide {
    const char* text;
    bool expected;
};

TEST(CurrencyTests, a_sign_or_word_before_the_number_unless_a_digit_claims_it) {
    // A digit in front of the sign owns it: in "5 € " the euro belongs to the 5, not to the number
    // that would come next. "bus$" still passes because the bare $ counts on its own.
    const OneSide cases[] = {
        {"paid €", true},    {"paid € ", true},   {"5 € ", false},     {"USD", true},
        {"bus$", true},      {"", false},         {"total us$", true}, {"paid", false},
        {"5 euros ", false}, {"my euros ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(currency_before(c.text), c.expected) << c.text;
}

TEST(CurrencyTests, a_sign_character_or_word_after_the_number_unless_a_digit_follows_it) {
    // " 10 €" fails because another number comes first, " € 10" because the sign belongs to the
    // 10, and " eurozone" because a word must match whole.
    const OneSide cases[] = {
        {"€", true},  {" euros", true},     {" 10 €", false}, {" € 10", false},
        {"円", true}, {" eurozone", false}, {"", false},      {"USD.", true},
    };
    for (const auto& c : cases) EXPECT_EQ(currency_after(c.text), c.expected) << c.text;
}

TEST(CurrencyTests, a_long_text_beside_the_number_is_read_only_near_it) {
    const std::string long_word(500, 'x');
    EXPECT_FALSE(currency_before(long_word + "euro"));
    EXPECT_TRUE(currency_before(long_word + " euro"));
    // The digit that claims the sign stands far behind a run of spaces.
    EXPECT_FALSE(currency_before("5" + std::string(300, ' ') + "€ "));
    EXPECT_FALSE(currency_after(" € " + std::string(300, ' ') + "5"));
}

struct TwoSides {
    const char* before;
    const char* after;
    bool expected;
};

TEST(CurrencyTests, a_real_marker_beside_the_number) {
    // Unlike in currency_after, a digit behind the marker does not claim it: "r$50" still counts.
    const TwoSides cases[] = {
        {"R$", "", true},     {"", " reais", true},    {"", "r$50", true},
        {"barra", "", false}, {"pago BRL ", "", true}, {"", " brlx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_beside(c.before, c.after), c.expected) << c.before << "|" << c.after;
}

TEST(CurrencyTests, a_latin_american_marker_as_a_whole_word) {
    struct Case {
        const char* before;
        const char* after;
        bool dollar_check;
        bool with_pesos;
        bool expected;
    };
    // "pesos" needs with_pesos, and a bare $ needs dollar_check, which still turns down US$. COP
    // and mx$ count with both flags off, but COP must be in capitals.
    const Case cases[] = {
        {"", " pesos", false, true, true},        {"", " pesos", false, false, false},
        {"", " pasos", false, false, true},       {"COP", "", false, false, true},
        {"cop", "", false, false, false},         {"", " COP", false, false, true},
        {"", " COPA", false, false, false},       {"$", "", true, false, true},
        {"US$", "", true, false, false},          {"$", "", false, false, false},
        {"", " dolarizado", false, false, false}, {"", "$ ", true, false, true},
        {"mx$", "", false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(es_pt_beside(c.before, c.after, c.dollar_check, c.with_pesos), c.expected)
            << c.before << "|" << c.after;
}

TEST(CurrencyTests, word_edges_of_any_script) {
    EXPECT_EQ(first_word("рублей, 5"), "рублей");
    EXPECT_EQ(first_word(" x"), "");
    EXPECT_EQ(last_word("paid 50eur"), "50eur");
    EXPECT_EQ(last_word("paid."), "");
    EXPECT_EQ(last_word("abc"), "abc");
    // "us$" begins with a letter, so it must not continue a longer word; a bare $ has no such
    // limit.
    EXPECT_TRUE(symbol_ends("total us$", "us$"));
    EXPECT_FALSE(symbol_ends("bus$", "us$"));
    EXPECT_TRUE(symbol_ends("bus$", "$"));
}

TEST(CurrencyTests, malformed_text_is_read_without_fault) {
    const std::string bad = "\xff\xfe\xc3";
    EXPECT_FALSE(currency_before(bad));
    EXPECT_FALSE(currency_after(bad));
    EXPECT_FALSE(real_beside(bad, bad));
    EXPECT_FALSE(es_pt_beside(bad, bad, true, true));
}

}  // namespace
}  // namespace quorvane_ask::readall::verify
