/*
 * Checks how a notebook entry becomes the one-line form that is numbered and joined into a list,
 * and how the items in a note are counted. LeanNote::of turns an entry and a time zone into local
 * days, a folded text line and an item count; numbered and serialise then add the positions. The
 * later tests take the text helpers one by one: folding white space, dropping list marks, counting
 * pieces and splitting items. Entries come from the notebook test doubles and are adjusted field
 * by field.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "notebook_doubles.hpp"
#include "quorvane_ask/readall/lines.hpp"

namespace quorvane_ask::readall::lines {
namespace {

using namespace std::chrono;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;

// The default of noon keeps an entry on the same calendar day in zones less than twelve hours from
// UTC, so only tests that pass an hour come near midnight.
Timestamp at(sys_days day, hours h = hours{12}, minutes m = minutes{0}) {
    return Timestamp{day + h + m};
}

const date::time_zone* utc() {
    return date::locate_zone("UTC");
}

TEST(NoteLine, reads_number_day_todo_state_due_day_and_text) {
    auto todo = testing::note(1, "buy  paint\n");
    todo.kind = EntryKind::Todo;
    todo.createdAt = at(sys_days{2026y / 1 / 5});
    // The double space and the line break of the entry are folded away. The number is passed in on
    // each call and is not part of the note.
    EXPECT_EQ(LeanNote::of(todo, utc()).numbered(1), "[1] 2026-01-05 · open · buy paint");

    todo.done = true;
    todo.dueDate = at(sys_days{2026y / 1 / 9});
    EXPECT_EQ(LeanNote::of(todo, utc()).numbered(12),
              "[12] 2026-01-05 · done · due 2026-01-09 · buy paint");

    auto plain = testing::note(2, "paid the plumber 240 €");
    plain.done = true;  // not a to-do: its flag never shows
    plain.createdAt = at(sys_days{2026y / 5 / 4});
    EXPECT_EQ(LeanNote::of(plain, utc()).numbered(3), "[3] 2026-05-04 · paid the plumber 240 €");
}

TEST(NoteLine, days_are_the_users_local_days) {
    auto entry = testing::note(1, "late");
    entry.createdAt = at(sys_days{2026y / 3 / 1}, hours{23}, minutes{30});
    entry.dueDate = at(sys_days{2026y / 3 / 4}, hours{23});
    // Etc zone names carry the opposite sign of their offset. 23:30 UTC on 1 March is 01:30 on 2
    // March here, and the due time moves from the 4th to the 5th in the same way, while created
    // stays the unshifted instant.
    const auto note = LeanNote::of(entry, date::locate_zone("Etc/GMT-2"));  // UTC+2
    EXPECT_EQ(note.date, date::year{2026} / 3 / 2);
    EXPECT_EQ(note.due, date::year_month_day{date::year{2026} / 3 / 5});
    EXPECT_EQ(note.created, entry.createdAt);
}

TEST(NoteLine, relative_dates_carry_their_iso_day) {
    auto entry = testing::note(1, "dentist tomorrow at 3");
    // "tomorrow" is resolved against the day of writing, not the day the test runs: 10 July gives
    // 11 July.
    entry.createdAt = at(sys_days{2026y / 7 / 10});
    const auto line = LeanNote::of(entry, utc()).line;
    EXPECT_NE(line.find("(= 2026-07-11)"), std::string::npos) << line;
}

TEST(NoteLine, serialise_numbers_from_one) {
    EXPECT_EQ(serialise({}), "");
    auto a = LeanNote::of(testing::note(1, "a"), utc());
    auto b = LeanNote::of(testing::note(2, "b"), utc());
    EXPECT_EQ(serialise({a}), a.numbered(1));
    // The line break stands between notes, with none after the last.
    EXPECT_EQ(serialise({a, b}), a.numbered(1) + "\n" + b.numbered(2));
}

TEST(NoteLine, item_count_of_a_note) {
    const struct {
        const char* text;
        // A note never counts as zero items, even when it is empty or unreadable. Counts add up
        // over lines: the groceries line holds three items and the glue line one, which makes 4.
        std::uint64_t items;
    } cases[] = {
        {"- milk\n- eggs\n- bread", 3},
        {"", 1},
        {"milk • eggs • bread", 3},
        {"Groceries: milk, eggs and bread\n1) glue", 4},
        {"\xff\xfe", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeanNote::of(testing::note(1, c.text), utc()).items, c.items) << c.text;
}

TEST(TextPieces, one_line_folds_white_space) {
    EXPECT_EQ(one_line("  a\n\n b\tc "), "a b c");
    EXPECT_EQ(one_line("a\u00A0\u3000b"), "a b");
    EXPECT_EQ(one_line(""), "");
}

TEST(TextPieces, without_bullet_drops_one_leading_list_mark) {
    const struct {
        const char* text;
        // The space after a dash or dot goes with it, but the one after "3)" stays. A number is a
        // list mark only if text follows its mark, so "2." is kept, and "1.5 kg" and "12 eggs"
        // keep their quantities.
        const char* expected;
    } cases[] = {
        {"- • ignored", "• ignored"}, {"—— 2) x", " x"},
        {"12 eggs", "12 eggs"},       {"3) buy glue", " buy glue"},
        {"1.5 kg", "1.5 kg"},         {"2.", "2."},
        {"  *-· milk", "milk"},       {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(without_bullet(c.text), c.expected) << c.text;
}

TEST(TextPieces, line_pieces_counts_the_items_of_one_line) {
    const struct {
        const char* text;
        // Words before a heading colon are not an item, yet "list:" with nothing behind it still
        // counts one. Commas alone do not make a list: the sentence about the cafe stays a single
        // piece.
        std::uint64_t expected;
    } cases[] = {
        {"buy: apples, pears, plums", 3},
        {"We met at the cafe on Main Street, then we walked home", 1},
        {"eggs, milk and the big bag of rice", 1},
        {"醤油・みりん・酒", 3},
        {"今日は晴れ", 1},
        {"買い物：牛乳、卵", 2},
        {"meeting at 10:30, bring notes", 2},
        {"milk, eggs and bread", 3},
        {"list:", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(line_pieces(c.text), c.expected) << c.text;
}

TEST(TextPieces, items_cut_at_separators_and_joining_words) {
    const struct {
        const char* text;
        // A comma inside a number does not split, so "1,500" survives. Empty pieces are dropped,
        // as in "a;;b", and joining words match in any case while the items keep their own
        // spelling.
        std::vector<std::string> expected;
    } cases[] = {
        {"1,500 and 2,000", {"1,500", "2,000"}},
        {"a;;b", {"a", "b"}},
        {"Ham und Eier", {"Ham", "Eier"}},
        {",x", {"x"}},
        {"salt，pepper； oil", {"salt", "pepper", "oil"}},
        {"Milk AND Honey", {"Milk", "Honey"}},
    };
    for (const auto& c : cases) EXPECT_EQ(items(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvane_ask::readall::lines
