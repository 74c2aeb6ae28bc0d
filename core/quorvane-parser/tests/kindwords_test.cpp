/*
 * Checks which word of a line match_in_from takes as its kind word, as an EntryKind with a
 * half-open range, and holds the size of the word table fixed. The table-driven tests share
 * KindCase and search the line from the case's `from` offset, while the apostrophe test passes its
 * texts directly.
 */
#include "kindwords.hpp"

#include <gtest/gtest.h>

namespace {

using quorvane_parser::kindwords::match_in_from;
using quorvane_parser::types::EntryKind;

// Offsets count UTF-8 bytes, not letters: "напомни мне" is ten two-byte letters and a space, so it
// ends at 21. Cases without a kind leave start and end at 0, and these are not compared.
struct KindCase {
    const char* text;
    std::size_t from;
    std::optional<EntryKind> kind;
    std::size_t start = 0;
    std::size_t end = 0;
};

TEST(KindWords, table_holds_ninety_eight_entries) {
    EXPECT_EQ(quorvane_parser::kindwords::table().size(), 98u);
}

TEST(KindWords, anchored_entries_count_only_at_the_first_word) {
    const KindCase cases[] = {
        {"Task buy milk", 0, EntryKind::Todo, 0, 4},
        {"buy milk task", 0, std::nullopt},
        {"buy milk, remind me", 0, EntryKind::Reminder, 10, 19},
        {"  reminder call Ann", 0, EntryKind::Reminder, 2, 10},
        {"tasks tasks", 0, EntryKind::Todo, 0, 5},
        // From past the first word, anchored entries are not tried.
        {"task buy milk", 1, std::nullopt},
        {"remind me to call", 0, EntryKind::Reminder, 0, 12},
        {"напомни мне позвонить", 0, EntryKind::Reminder, 0, 21},
        {"Erinnerung: Zahnarzt", 0, EntryKind::Reminder, 0, 10},
        // Accents are not folded: the unaccented spelling is its own entry.
        {"recuerdame llamar", 0, EntryKind::Reminder, 0, 10},
    };
    for (const auto& c : cases) {
        const auto m = match_in_from(c.text, false, c.from);
        if (!c.kind) {
            EXPECT_FALSE(m) << c.text;
            continue;
        }
        // ASSERT ends the test here, since the lines below dereference m.
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->kind, *c.kind) << c.text;
        EXPECT_EQ(m->start, c.start) << c.text;
        EXPECT_EQ(m->end, c.end) << c.text;
    }
}

TEST(KindWords, cjk_words_match_without_a_following_space) {
    // Japanese, Chinese and Korean write the next word straight after the
    // kind word, anchored or not.
    const KindCase cases[] = {
        {"タスク牛乳を買う", 0, EntryKind::Todo, 0, 9},
        {"待办买牛奶", 0, EntryKind::Todo, 0, 6},
        {"明天提醒我开会", 0, EntryKind::Reminder, 6, 15},
        {"할일 장보기", 0, EntryKind::Todo, 0, 6},
    };
    // The kind word may stand inside the run: 明天 takes six bytes, so 提醒我 is expected at 6 to 15.
    for (const auto& c : cases) {
        const auto m = match_in_from(c.text, false, c.from);
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->kind, *c.kind) << c.text;
        EXPECT_EQ(m->start, c.start) << c.text;
        EXPECT_EQ(m->end, c.end) << c.text;
    }
}

TEST(KindWords, typed_apostrophe_matches_both_spellings) {
    for (const char* text : {"don't forget to call", "don\u2019t forget to call",
                             "n'oublie pas de venir"}) {
        const auto m = match_in_from(text, false, 0);
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(m->kind, EntryKind::Reminder);
        EXPECT_EQ(m->start, 0u);
    }
    // Only the typed spelling has its end checked, as the typographic apostrophe takes three bytes
    // instead of one and would move it to 17.
    const auto m = match_in_from("don't forget to call", false, 0);
    EXPECT_EQ(m->end, 15u);
}

}  // namespace
