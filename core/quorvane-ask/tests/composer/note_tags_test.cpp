/*
 * Pins the short phrases that describe a note: when it is due, when it was written, its status and
 * its category. due_phrase and noted_phrase word a single date relative to the time of asking.
 * annotation_parts gathers such phrases in a fixed order, and detail_line puts them in brackets
 * before the note's text. Days are counted on the Berlin calendar, with Saturday, July 11 at noon
 * as the usual time of asking.
 */
#include <gtest/gtest.h>

#include "composer/note_fixture.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace {

using namespace composer_test;
namespace prompt = quorvane_ask::composer::prompt;

TEST(DuePhrase, ReadsByDayGapKindAndTime) {
    struct Case {
        Timestamp due;
        bool has_time;
        bool done;
        EntryKind kind;
        const char* phrase;
    };
    // The same past date reads differently by kind: a to-do is OVERDUE, a note is "dated" and a
    // reminder "fired". A to-do due at 9:00 is still "due today" at noon, because only days are
    // compared, and finishing it changes the wording to "was due" with the date. The times 0:05
    // and 12:45 check that midnight and noon both print as 12.
    const Case cases[] = {
        {july(14, 17), true, false, EntryKind::Reminder, "due Tue, Jul 14 at 5:00 PM"},
        {july(10, 0), false, false, EntryKind::Todo, "OVERDUE — was due Fri, Jul 10"},
        {july(4, 0), false, false, EntryKind::Note, "dated Sat, Jul 4"},
        {july(4, 8, 30), true, false, EntryKind::Reminder, "fired Sat, Jul 4 at 8:30 AM"},
        {july(11, 9), true, false, EntryKind::Todo, "due today at 9:00 AM"},
        {july(11, 9), true, true, EntryKind::Todo, "was due Sat, Jul 11 at 9:00 AM"},
        {july(12, 0, 5), true, false, EntryKind::Todo, "due tomorrow at 12:05 AM"},
        {july(12, 0), false, false, EntryKind::Todo, "due tomorrow"},
        {july(13, 12, 45), true, false, EntryKind::Note, "due Mon, Jul 13 at 12:45 PM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prompt::due_phrase(c.due, c.has_time, c.done, c.kind, asked()), c.phrase);
    }
}

TEST(DuePhrase, CountsDaysInTheUsersZoneNotUtc) {
    // 23:30 Berlin on the 10th is still the 10th there, the 10th in UTC too;
    // 00:30 Berlin on the 11th is the 10th in UTC but today for the user.
    EXPECT_EQ(prompt::day_gap(july(11, 0, 30), asked(23, 59)), 0);
    // Only 40 minutes lie between the two times, but midnight does too, so the gap is 1. Past days
    // count as positive.
    EXPECT_EQ(prompt::day_gap(july(10, 23, 30), asked(0, 10)), 1);
}

TEST(NotedPhrase, NamesTodayYesterdayDaysAgoOrTheDate) {
    EXPECT_EQ(prompt::noted_phrase(july(11, 8), asked()), "noted today (Sat, Jul 11, 2026)");
    EXPECT_EQ(prompt::noted_phrase(july(10, 8), asked()), "noted yesterday (Fri, Jul 10, 2026)");
    EXPECT_EQ(prompt::noted_phrase(july(9, 8), asked()), "noted 2 days ago (Thu, Jul 9, 2026)");
    // A creation date after the time of asking has no relative wording and falls back to the plain
    // date.
    EXPECT_EQ(prompt::noted_phrase(july(12, 8), asked()), "noted Sun, Jul 12, 2026");
}

TEST(AnnotationParts, TodoStatusCategoryAndDue) {
    // An empty name and an id missing from this table have the same effect: the category part is
    // left out, with no blank "in".
    const prompt::CategoryNames names = {{id(90), "Work"}, {id(91), ""}};
    Entry todo = entry(1, "call the dentist", EntryKind::Todo, july(9));
    todo.categoryID = id(90);
    todo.dueDate = july(12, 17);
    todo.hasTime = true;
    EXPECT_EQ(prompt::annotation_parts(todo, names, asked()),
              (std::vector<std::string>{"to-do", "open", "in Work", "due tomorrow at 5:00 PM"}));

    Entry done = entry(2, "pay rent", EntryKind::Todo, july(9));
    done.done = true;
    done.categoryID = id(91);  // an empty name
    EXPECT_EQ(prompt::annotation_parts(done, names, asked()),
              (std::vector<std::string>{"to-do", "done"}));
    done.categoryID = id(92);  // no name at all
    // A completion time replaces the bare "done" with a dated phrase.
    done.completedAt = july(10, 20);
    EXPECT_EQ(prompt::annotation_parts(done, names, asked()),
              (std::vector<std::string>{"to-do", "completed yesterday (Fri, Jul 10, 2026)"}));
}

TEST(AnnotationParts, UpdatedOnlyWhenEditedOverAnHourLaterOnALaterLocalDay) {
    struct Case {
        Timestamp created;
        Timestamp updated;
        bool done_with_time;
        bool tagged;
    };
    // Both conditions must hold. The first row crosses midnight after only 30 minutes, and the
    // second waits two hours but stays on one day. The third passes both by a narrow margin.
    const Case cases[] = {
        {july(9, 23, 50), july(10, 0, 20), false, false},  // 30 minutes, across midnight
        {july(9, 9), july(9, 11), false, false},           // two hours, same day
        {july(9, 23, 30), july(10, 0, 31), false, true},   // 61 minutes, next day
        {july(8, 9), july(10, 9), true, false},            // completed to-dos never
    };
    for (const Case& c : cases) {
        Entry note = entry(3, "plan", c.done_with_time ? EntryKind::Todo : EntryKind::Note, c.created);
        note.updatedAt = c.updated;
        // The completion time equals the update time here, as finishing the to-do is the edit.
        if (c.done_with_time) {
            note.done = true;
            note.completedAt = c.updated;
        }
        const auto parts = prompt::annotation_parts(note, {}, asked());
        // The update tag comes last when present, so looking at the final part is enough. For the
        // finished to-do that part is its completion phrase.
        EXPECT_EQ(parts.back() == "updated Jul 10", c.tagged) << parts.back();
    }
}

TEST(DetailLine, NotedTagOnlyWithoutADueDate) {
    Entry note = entry(1, "buy milk", EntryKind::Note, july(9));
    // The first argument is a zero-based index, and the printed number is one higher: 0 gives [1]
    // and 4 gives [5], whatever the entry's id.
    EXPECT_EQ(prompt::detail_line(0, note, asked(), {}), "[1] (note, noted Jul 9) buy milk");
    Entry reminder = entry(2, "buy milk", EntryKind::Reminder, july(9));
    reminder.dueDate = july(12, 9);
    reminder.hasTime = true;
    EXPECT_EQ(prompt::detail_line(4, reminder, asked(), {}),
              "[5] (reminder, due tomorrow at 9:00 AM) buy milk");
}

// Counting from the writing day, July 10, gives July 11. The UTC day would give July 10, and the
// day of asking July 12.
TEST(AnnotatedText, ResolvesDateWordsFromTheLocalDayTheNoteWasWritten) {
    // Written at 00:30 in Berlin on the 10th: still the 9th in UTC.
    const Entry note = entry(1, "see you tomorrow", EntryKind::Note, july(10, 0, 30));
    EXPECT_EQ(prompt::annotated_text(note, asked()), "see you tomorrow (= Sat, Jul 11, 2026)");
}

}  // namespace
