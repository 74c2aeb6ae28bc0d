#include "normalize.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cldr.hpp"
#include "date_words.hpp"

namespace {

namespace normalize = quorvane_parser::normalize;
using normalize::Range;

struct NormalizeCase {
    const char* text;
    const char* expected;
};

TEST(Normalize, rewrites_times_numbers_and_compact_forms) {
    const NormalizeCase cases[] = {
        // Four-digit times, but not years or numbers after # and №.
        {"meet at 1430h", "meet at 14:30"},
        {"0930", "9:30"},
        {"2359", "23:59"},
        {"1930", "1930"},
        {"2030", "2030"},
        {"#1230", "#1230"},
        {"\u21165", "\u21165"},
        // Hours with "h": a clock, or a duration after "in" and its kin.
        {"in 3h", "in 3 hours"},
        {"at 3h", "at 3:00"},
        {"30h", "30 hours"},
        {"9h30", "9:30"},
        {"14h5", "14:05"},
        {"9h75", "9h75"},
        // Compact units and markers.
        {"10m", "10 minutes"},
        {"2mo", "2 months"},
        {"5pm", "5 pm"},
        {"5:30PM", "5:30 pm"},
        {"полтретьего", "2:30"},
        // Fractions of an hour.
        {"half past three", "3:30"},
        {"quarter to one", "12:45"},
        {"halb eins", "12:30"},
        {"las tres menos cuarto", "las 2:45"},
        {"trois heures moins le quart", "2:45"},
        {"duas e meia", "2:30"},
        {"at five thirty", "at 5:30"},
        {"five thirty pm", "5:30 pm"},
        {"five thirty", "5 30"},
        {"um 10.30", "um 10:30"},
        // Spelled numbers.
        {"twenty five", "25"},
        {"vingt-cinq", "25"},
        {"thirty two", "thirty two"},
        {"fiesta Cinco de Mayo", "fiesta Cinco de Mayo"},
        {"cinco de mayo", "5 de mayo"},
        {"Cinco de Mayo", "5 de Mayo"},
        {"Rua Quinze de Novembro", "Rua Quinze de Novembro"},
        {"sexta que vem", "sexta que vem"},
        {"segunda às 10", "segunda às 10"},
        {"sexta", "6"},
        // Hour marks of Korean, Chinese and Japanese.
        {"3시 반", "3:30"},
        {"3시", "3:00"},
        {"3시15분", "3:15"},
        {"3시에", "3:00"},
        {"三点半", "3:30"},
        {"十点二十分", "10:20"},
        {"明天下午三点半", "明天下午3:30"},
        {"明天下午三点 半", "明天下午3:30"},
        {"明天下午三点半开会", "明天下午3:30开会"},
        {"下午三点开会", "下午3:00开会"},
        {"三点二十分开会", "3:20开会"},
        {"오후3시반에", "오후3:30"},
        // Counts and durations are no clock times.
        {"有一点", "有一点"},
        {"明日3時間", "明日3時間"},
        {"3時間", "3時間"},
        // Nothing to do.
        {"buy milk", "buy milk"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize::normalize(c.text).text, c.expected) << c.text;
    }
}

// Two words are joined into one number only when the first may open one; every
// two-part key of every language must still be read, in any letter case.
TEST(Normalize, every_two_part_spelled_number_is_read) {
    namespace cldr = quorvane_parser::cldr;
    namespace words = quorvane_parser::words;
    std::size_t checked = 0;
    for (const auto& rows : cldr::tables::SPELLED_NUMBERS) {
        for (const auto& row : rows) {
            const std::string key(row.key);
            const auto sep = key.find_first_of(" -");
            if (sep == std::string::npos || key.find_first_of(" -", sep + 1) != std::string::npos) continue;
            const auto value = words::spelled_number(key);
            if (!value || words::has_sense_other_than_number(key)) continue;
            std::string upper = key;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const auto& line : {key, upper}) {
                EXPECT_EQ(normalize::normalize(line).text, std::to_string(*value)) << line;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 10u);
}

TEST(Normalize, fraction_rule_gives_way_to_spelled_minutes) {
    // "three fifteen" is the clock here, so the fraction does not fire.
    EXPECT_EQ(normalize::normalize("half past three fifteen").text, "half past 3 15");
}

TEST(Normalize, original_range_covers_rewritten_and_swallowed_pieces) {
    const std::string line = "call half past three ok";
    const auto n = normalize::normalize(line);
    ASSERT_EQ(n.text, "call 3:30 ok");
    // The clock maps onto the whole phrase, its swallowed words included.
    EXPECT_EQ(n.original_range(5, 9), (Range{5, 20}));
    EXPECT_EQ(n.original_range(5, 6), (Range{5, 9}));  // swallowed pieces lie past its end
    // Unchanged pieces map offset by offset.
    EXPECT_EQ(n.original_range(0, 4), (Range{0, 4}));
    EXPECT_EQ(n.original_range(1, 3), (Range{1, 3}));
    EXPECT_EQ(n.original_range(10, 12), (Range{21, 23}));
    // An empty range maps to the piece that contains it.
    EXPECT_EQ(n.original_range(6, 6), (Range{5, 9}));
    EXPECT_FALSE(n.original_range(40, 40));

    const auto whole = normalize::normalize("half past three");
    EXPECT_EQ(whole.original_range(0, 4), (Range{0, 15}));
}

// Each kind of rule rewrites the line from its start on: here a clock phrase
// is rewritten after a compact time that stands later in the line, and
// numbers after both. The pieces still tile both texts in line order.
TEST(Normalize, pieces_tile_both_texts_whichever_rule_rewrote_them) {
    const std::string line = "at 5pm half past three, twenty one 9h";
    const auto n = normalize::normalize(line);
    ASSERT_EQ(n.text, "at 5 pm 3:30, 21 9:00");
    std::size_t text_at = 0, source_at = 0;
    for (const auto& p : n.pieces) {
        EXPECT_EQ(p.start, text_at);
        EXPECT_EQ(p.source_start, source_at);
        text_at = p.end;
        source_at = p.source_end;
    }
    EXPECT_EQ(text_at, n.text.size());
    EXPECT_EQ(source_at, line.size());
    EXPECT_EQ(n.original_range(3, 7), (Range{3, 6}));     // "5 pm": "5pm"
    EXPECT_EQ(n.original_range(8, 12), (Range{7, 22}));   // "3:30": "half past three"
    EXPECT_EQ(n.original_range(14, 16), (Range{24, 34}));  // "21": "twenty one"
    EXPECT_EQ(n.original_range(17, 21), (Range{35, 37}));  // "9:00": "9h"
}

TEST(Normalize, unchanged_text_maps_every_range_to_itself) {
    const std::string line = "  buy, milk  (today)";
    const auto n = normalize::normalize(line);
    EXPECT_EQ(n.text, line);
    for (std::size_t s = 0; s < line.size(); ++s) {
        for (std::size_t e = s + 1; e <= line.size(); ++e) {
            ASSERT_EQ(n.original_range(s, e), (Range{s, e})) << s << ".." << e;
        }
    }
}

TEST(Normalize, helpers_follow_their_word_rules) {
    EXPECT_EQ(normalize::clock(3, 5), "3:05");
    EXPECT_EQ(normalize::clock(14, 30), "14:30");
    EXPECT_EQ(normalize::clock_hour("007"), 7u);
    EXPECT_EQ(normalize::clock_hour("23"), 23u);
    EXPECT_FALSE(normalize::clock_hour("0"));
    EXPECT_FALSE(normalize::clock_hour("24"));
    EXPECT_FALSE(normalize::clock_hour("99999999999"));
    EXPECT_EQ(normalize::clock_hour("twelve"), 12u);
    EXPECT_FALSE(normalize::clock_hour("thirteen"));

    const std::vector<std::string> words{"forty", "five", "ten", "one"};
    const auto m = normalize::spelled_minutes(words, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->minutes, 45u);
    EXPECT_EQ(m->last, 1u);
    const auto ten = normalize::spelled_minutes(words, 2);
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->minutes, 10u);  // "ten one" is not eleven
    EXPECT_EQ(ten->last, 2u);
    EXPECT_FALSE(normalize::spelled_minutes(words, 1));

    EXPECT_EQ(normalize::strip_korean_particle("3시에는"), "3시");
    EXPECT_EQ(normalize::strip_korean_particle("3시쯤"), "3시");
    EXPECT_EQ(normalize::strip_korean_particle("에"), "에");
    EXPECT_EQ(normalize::strip_korean_particle("오늘"), "오늘");
}

}  // namespace
