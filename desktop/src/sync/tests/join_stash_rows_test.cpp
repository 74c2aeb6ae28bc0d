/*
 * Holds the row-at-a-time reader and writer of the join stash to the answers of the whole-document
 * ones. StashWriter must produce the bytes `document` gives, and StashFile must yield the rows, or
 * the refusal, that `decode` gives for the same text. The whole read serves as the reference
 * throughout, for the compact form and for the JSON one. The last test checks that an open
 * StashFile keeps to the stash it was opened on.
 */
#include "sync/join_stash_rows.hpp"

#include <limits>

#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using join_stash::JoinStash;
using join_stash::Rows;
using join_stash::SeedRecord;
using join_stash::StashFile;
using join_stash::StashWriter;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::migrate::CategoryBody;
using quorvane_sync::migrate::SettingBody;

constexpr const char* kNoteRow = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kOtherRow = "2B3C4D5E-6F70-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kCatRow = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";

// The text must be a date `read_date` accepts; a bad one has no value to take, and the test stops
// there.
Timestamp rows_at(const char* text) { return join_stash::read_date(text).value(); }

// The record is updated a day after it was created, so the two times can't be swapped unseen.
SeedRecord rows_bare_note(const char* id, std::string text) {
    Entry e = Entry::make(*Uuid::parse(id), std::move(text), rows_at("2024-05-01T10:00:00.123456Z"));
    return SeedRecord{e, e.createdAt, rows_at("2024-05-02T10:00:00Z")};
}

SeedRecord rows_full_note() {
    // The text carries a quote, a newline, a tab, a backslash and letters beyond ASCII, so writing
    // it as JSON needs both escapes and raw bytes. Later cases edit this row by searching for its
    // newline escape and for "Straße"; changing the text here breaks them.
    Entry e = Entry::make(*Uuid::parse(kOtherRow), "due \"soon\"\n\ttab \\ Straße встреча", rows_at("2024-05-01T10:00:00Z"));
    e.kind = EntryKind::Todo;
    e.categoryID = *Uuid::parse(kCatRow);
    e.dueDate = rows_at("2024-06-01T09:30:00Z");
    e.hasTime = true;
    e.done = true;
    e.completedAt = rows_at("2024-06-01T10:00:00.000001Z");
    e.alarmEnabled = true;
    e.alarmDate = rows_at("2024-06-01T09:00:00Z");
    e.isPinned = true;
    e.isLocked = true;
    // The row's own id is `kOtherRow`, so `kNoteRow` occurs in it only as the recording's id. The
    // case that lowers the letters of `kNoteRow` therefore edits this field and not the row id.
    e.sourceRecordingID = *Uuid::parse(kNoteRow);
    e.updatedAt = rows_at("2024-06-02T10:00:00Z");
    return SeedRecord{e, rows_at("2024-05-01T10:00:00Z"), e.updatedAt};
}

SeedRecord rows_category() {
    // The sort order -4 is searched for by the cases that turn it into -4.0 and into a string.
    CategoryBody body{{*Uuid::parse(kCatRow), "Work é", "w", "#112233", "what \"work\" holds"}, -4};
    return SeedRecord{body, rows_at("2024-05-01T10:00:00Z"), rows_at("2024-05-03T10:00:00Z")};
}

class JoinStashRowsTest : public MarkerTest {
protected:
    JoinStash stash = JoinStash::beside(notebook);
    // Writes the file directly, past the writer, so that a test can lay down a stash no writer
    // would produce.
    void put(const std::string& text) {
        fs::create_directories(stash.folder());
        write_file(stash.file(), text);
    }
    // Every row of the stash read one at a time, or the refusal.
    join_stash::StashResult<Rows> rows_one_at_a_time() {
        // Needs a stash on disk: a missing file opens successfully but with an empty optional,
        // which the loop below would dereference. The rows are gathered twice, once from the
        // callback during opening and once through `row`, because the two are separate ways to
        // read the same bytes.
        Rows seen;
        auto opened = StashFile::open(stash.file(), [&](std::size_t, const SeedRecord& row) { seen.push_back(row); });
        // A refusal is handed on whole, so the caller can compare its kind and reason with those
        // of `decode`. Rows already given to the callback are dropped with it.
        if (!opened) return quorvane_support::fail(opened.error());
        Rows again;
        for (std::size_t i = 0; i < (*opened)->size(); ++i) again.push_back((*opened)->row(i).value());
        EXPECT_EQ(seen, again) << "the rows handed out while indexing differ from the rows read back";
        return again;
    }
};

TEST_F(JoinStashRowsTest, RowsWrittenOneAtATimeAreTheBytesOfTheWholeDocumentAndReadBackAlike) {
    const SeedRecord setting{SettingBody{"x", {}}, {}, {}};
    // The control character row gives its length, 29, because its eleventh byte is a NUL; taken as
    // a plain C string the text would stop after 10 bytes, and the slash, the emoji and the
    // Chinese letters would go untested.
    const std::vector<Rows> cases = {
        {},
        {setting},
        {rows_bare_note(kNoteRow, "")},
        {rows_full_note()},
        {rows_category()},
        {rows_bare_note(kNoteRow, "a"), setting, rows_category(), rows_full_note()},
        {rows_bare_note(kNoteRow, std::string(70'000, 'w'))},
        {rows_bare_note(kNoteRow, "bad \xff\xfe utf-8")},
        // Every escape the dump writes, the characters it leaves as they are.
        {rows_bare_note(kNoteRow, std::string("ctl \x01\x08\x0c\r\x1f\x7f\0 end / 😀 中文", 29))},
        {SeedRecord{CategoryBody{{*Uuid::parse(kCatRow), "tab\there", "\x02", "#000000", "a\\b"},
                                 std::numeric_limits<std::int64_t>::min()},
                    rows_at("2024-05-01T10:00:00Z"), rows_at("2024-05-03T10:00:00Z")}},
        {rows_bare_note(kNoteRow, "ok"), rows_bare_note(kOtherRow, "cut \xe2\x82 short")},
    };
    // Each pass commits over the stash of the pass before, so replacing a longer stash with a
    // shorter one is covered too: the 70,000 byte row is followed by a short one.
    for (const Rows& rows : cases) {
        auto writer = StashWriter::open(stash);
        ASSERT_TRUE(writer);
        for (const auto& row : rows) ASSERT_TRUE(writer->add(row));
        ASSERT_TRUE(writer->commit());
        const std::string written = read_file(stash.file());
        EXPECT_EQ(written, join_stash::document(rows));
        EXPECT_EQ(mode_of(stash.file()), 0600u);
        EXPECT_EQ(mode_of(stash.folder()), 0700u);
        // The temporary must be gone after a commit; otherwise a second copy of the rows would lie
        // beside the stash.
        EXPECT_FALSE(fs::exists(stash.folder() / "join-stash.tmp"));
        auto read = rows_one_at_a_time();
        ASSERT_TRUE(read) << written;
        // The reference is `decode` of the bytes just written, so this line asks that the two
        // readers agree.
        EXPECT_EQ(*read, join_stash::decode(written).value()) << written;
    }
}

TEST_F(JoinStashRowsTest, AWriterGivenUpLeavesTheStashAsItWas) {
    // A stash with other content is saved first, so that a writer which touched the real file
    // would show as a difference.
    ASSERT_TRUE(stash.save(Rows{rows_category()}));
    {
        // The writer gets a row but no commit, and goes out of scope at the closing brace. Its
        // destructor has to clear the temporary, which is why the checks stand after the block.
        auto writer = StashWriter::open(stash);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->add(rows_full_note()));
    }
    EXPECT_EQ(read_file(stash.file()), join_stash::document(Rows{rows_category()}));
    EXPECT_FALSE(fs::exists(stash.folder() / "join-stash.tmp"));
}

// A stash read a row at a time answers what the whole read answers: the
// same rows, or a refusal of the same kind and reason.
TEST_F(JoinStashRowsTest, ARowAtATimeReadsExactlyWhatTheWholeReadReads) {
    // The JSON row texts are made by the library, so the edited cases below start from exactly
    // what it writes.
    const std::string note_row = join_stash::json_row_text(rows_full_note());
    const std::string other_row = join_stash::json_row_text(rows_bare_note(kNoteRow, "x"));
    const std::string category_row = join_stash::json_row_text(rows_category());
    // A row as this build writes it with one thing changed, read by the
    // strict reader just as the whole read reads it.
    const auto changed = [](std::string row, const std::string& from, const std::string& to) {
        // Only the first match is replaced, and the row is then wrapped as the single row of a
        // version 1 document. If the searched text is missing, the expectation fails; without it,
        // a case whose search text had gone stale would quietly test something else.
        const auto at = row.find(from);
        EXPECT_NE(at, std::string::npos) << from << " in " << row;
        if (at == std::string::npos) return std::string();
        return R"({"version":1,"rows":[)" + row.replace(at, from.size(), to) + "]}";
    };
    const std::string control_row = join_stash::json_row_text(rows_bare_note(kNoteRow, std::string("a/\x1f\0b", 5)));
    const std::string compact = join_stash::document(Rows{rows_full_note(), rows_category()});
    const auto flipped = [&](std::size_t at) {
        std::string bytes = compact;
        // XOR with 0x10 flips exactly one bit, so the byte differs from the original whatever its
        // value was.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
    // The table holds inputs only. What is expected of each comes from `decode` in the loop, so a
    // case can be added without working out its answer. Several cases put the fault after a good
    // row, as with the "tag" row behind `note_row`: the row-at-a-time reader has by then handed
    // out a row and must still end in the same refusal.
    const std::string cases[] = {
        compact,
        join_stash::json_document(Rows{rows_full_note(), rows_category()}),
        // A compact stash cut short, grown or changed: refused whole.
        compact.substr(0, compact.size() - 1),
        compact.substr(0, 12),
        compact.substr(0, compact.size() / 2),
        compact + std::string(1, '\0'),
        flipped(0),
        flipped(8),
        flipped(20),
        flipped(compact.size() / 2),
        flipped(compact.size() - 20),
        flipped(compact.size() - 1),
        R"({"version":1,"rows":[]})",
        " \n{ \"rows\" : [ " + note_row + " ,\n" + category_row + " ] ,\t\"version\" : 1 }\r\n",
        R"({"\u0076ersion":1,"rows":[)" + other_row + "]}",
        R"({"version":1,"rows":[{"id":")" + std::string(kNoteRow) +
            R"(","type":"note","kind":0,"text":"{[\"]}","hasTime":false,"done":false,"alarmEnabled":false,)"
            R"("isPinned":false,"isLocked":false,"createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z",)"
            R"("recordCreatedAt":"2024-05-01T10:00:00Z","recordUpdatedAt":"2024-05-01T10:00:00+02:00"}]})",
        changed(note_row, R"("kind":2)", R"("kind":7)"),
        changed(control_row, R"(\u001f)", R"(\u001F)"),
        changed(control_row, "a/", R"(a\/)"),
        changed(control_row, R"(\u0000)", R"(\u0041)"),
        changed(note_row, R"("createdAt":"2024-05-01T10:00:00.000000000Z")", R"("createdAt":"2024-05-01T10:00:00Z")"),
        changed(note_row, kNoteRow, "0f8c2a54-3b7e-4d21-9a6c-1e5b7d3f9a20"),
        changed(category_row, R"("sortOrder":-4)", R"("sortOrder":-4.0)"),
        // Refused, each for its own reason.
        changed(note_row, R"(\n)", "\n"),
        changed(note_row, R"("done":true)", R"("done":true,"done":true)"),
        changed(note_row, "Straße", "Stra\xff"),
        changed(control_row, R"(\u0000)", R"(\ud800)"),
        changed(category_row, R"("sortOrder":-4)", R"("sortOrder":"-4")"),
        R"({"version":2,"rows":[]})",
        R"({"version":1.0,"rows":[]})",
        R"({"version":1,"rows":[],"extra":0})",
        R"({"version":1,"version":1,"rows":[]})",
        R"({"version":1,"rows":[],"rows":[]})",
        R"({"version":1})",
        R"({"rows":[]})",
        R"({"version":1,"rows":{}})",
        R"({"version":1,"rows":[)" + note_row + R"(,{"type":"tag"}]})",
        R"({"version":1,"rows":[)" + note_row + "," + note_row.substr(0, note_row.size() - 1) + R"(,"mood":1}]})",
        R"({"version":1,"rows":[)" + note_row + "]} x",
        R"({"version":1,"rows":[)" + note_row,
        R"({"version":1,"rows":[)" + note_row + ",]}",
        R"([1])",
        "",
    };
    for (const std::string& text : cases) {
        put(text);
        const auto whole = join_stash::decode(text);
        const auto one_at_a_time = rows_one_at_a_time();
        // This has to stop the test on a mismatch, since the lines below take the value or the
        // error of both results.
        ASSERT_EQ(one_at_a_time.has_value(), whole.has_value()) << text;
        if (whole) {
            EXPECT_EQ(*one_at_a_time, *whole) << text;
        } else {
            // Reasons are compared as well as kinds, so both readers must meet the same fault
            // first when a text could be refused on more than one ground.
            EXPECT_EQ(one_at_a_time.error().kind, whole.error().kind) << text;
            EXPECT_EQ(one_at_a_time.error().reason, whole.error().reason) << text;
        }
    }
    // No file at all is not a refusal: the open succeeds and hands back an empty optional, which
    // callers must check before use.
    fs::remove(stash.file());
    auto none = StashFile::open(stash.file(), [](std::size_t, const SeedRecord&) {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST_F(JoinStashRowsTest, AnOpenStashStillReadsItsRowsAfterItWasReplaced) {
    ASSERT_TRUE(stash.save(Rows{rows_full_note(), rows_category()}));
    auto opened = StashFile::open(stash.file(), [](std::size_t, const SeedRecord&) {});
    ASSERT_TRUE(opened && *opened);
    // The new stash has a single row, so reading row 1 below can succeed only from the old one.
    // That works as long as saving puts a new file in place and doesn't write over the one that is
    // open.
    ASSERT_TRUE(stash.save(Rows{rows_bare_note(kNoteRow, "later")}));
    EXPECT_EQ((*opened)->row(1).value(), rows_category());
    // Row 0 is read for the first time through `row` after the removal, so it must come from what
    // the open stash still holds and not from the path.
    ASSERT_TRUE(stash.remove());
    EXPECT_EQ((*opened)->row(0).value(), rows_full_note());
}

}  // namespace
}  // namespace quorvane::sync::testing
