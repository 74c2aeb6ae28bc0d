#include <gtest/gtest.h>

#include <string>

#include "quorvane_storage/categories.hpp"

namespace {

using namespace quorvane_storage::categories;

struct Case {
    const char* input;
    const char* expected;
};

TEST(CategoriesFold, ignores_case_and_accents_only) {
    const Case cases[] = {
        {"Caf\xc3\xa9", "cafe"},
        {"Cafe\xcc\x81", "cafe"},                   // decomposed é
        {"\xc3\x89T\xc3\x89", "ete"},               // ÉTÉ
        {"\xc4\xb0stanbul", "istanbul"},            // İstanbul
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x83"},  // ΟΔΟΣ: no final sigma
        {"  Two  Words ", "  two  words "},         // white space unchanged
        {"\xef\xbc\xa1", "\xef\xbd\x81"},           // full-width Ａ lowers, stays full-width
        {"\xef\xac\x81", "\xef\xac\x81"},           // the ﬁ ligature stays
        {"\xea\xb0\x80", "\xe1\x84\x80\xe1\x85\xa1"},  // 가 comes out as conjoining jamo
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fold(c.input), c.expected) << c.input;
}

TEST(CategoriesNameKey, ignores_case_space_and_composition_but_keeps_accents) {
    const Case cases[] = {
        {"  Work ", "work"},
        {"\xe2\x80\x83Work\xc2\xa0", "work"},       // Unicode white space at both ends
        {"Caf\xc3\xa9", "caf\xc3\xa9"},
        {"Cafe\xcc\x81", "caf\xc3\xa9"},            // decomposed gives the same key
        {"Cafe", "cafe"},
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // final sigma ς
        {"In  between", "in  between"},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(name_key(c.input), c.expected) << c.input;
}

TEST(CategoriesCollation, compares_folded_bytes) {
    struct Order {
        std::string a, b;
        int expected;
    };
    const Order cases[] = {
        {"Caf\xc3\xa9", "CAFE", 0},
        {"a", "ab", -1},
        {"b", "\xc3\x81", 1},                       // b after Á
        {"apple", "Banana", -1},
        {"Banana", "cherry", -1},
        {"x\xff", "x\xef\xbf\xbd", 0},              // a bad byte compares as U+FFFD
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_names(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_names(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

}  // namespace
