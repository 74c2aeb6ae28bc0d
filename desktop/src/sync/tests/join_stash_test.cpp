/*
 * Drives a join stash through its life on disk: rows saved and read back, bytes that can't be
 * read, a stash set aside under a key, an unreadable one copied and rebuilt, rows dropped, and
 * rows counted against an open notebook. The tests either save rows through the stash or put raw
 * bytes at its path, then check the rows it loads, the error it gives and the file names left in
 * its folder. Order matters within a test, since later steps build on the files earlier ones left.
 * Injected faults stop a write partway to show what is still on disk afterwards.
 */
#include "sync/join_stash.hpp"

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>

#include "state/notebook_state.hpp"
#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using join_stash::JoinStash;
using join_stash::Rows;
using join_stash::SeedRecord;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::migrate::CategoryBody;

constexpr const char* kNote = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kCat = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";

// Test times go through the stash's own date reader, so they carry the precision a loaded row has
// and can be compared for equality.
Timestamp at(const char* text) { return join_stash::read_date(text).value(); }

// The updated time goes into both the entry and its record, so the two agree; the created times
// stay fixed.
SeedRecord note(const char* id, const char* updated = "2024-05-01T10:00:00Z") {
    Entry e = Entry::make(*Uuid::parse(id), "a note", at("2024-05-01T10:00:00Z"));
    e.updatedAt = at(updated);
    return SeedRecord{e, at("2024-05-01T10:00:00Z"), at(updated)};
}

SeedRecord category(const char* id) {
    // The trailing 4 is the sort order, which the JSON text in the first test spells out as
    // "sortOrder":4.
    CategoryBody body{{*Uuid::parse(id), "Work", "w", "#112233", ""}, 4};
    return SeedRecord{body, at("2024-05-01T10:00:00Z"), at("2024-05-01T10:00:00Z")};
}

class JoinStashTest : public MarkerTest {
protected:
    JoinStash stash = JoinStash::beside(notebook);
    // Spelled out here and not asked of the stash, so the tests also pin where its files land.
    fs::path folder = data / "sync-join";
    // Bypasses the stash's encoder, so a test can plant bytes that save would not write. The
    // folder is made first because no save may have run yet.
    void put(const std::string& text) {
        fs::create_directories(folder);
        write_file(stash.file(), text);
    }
    // Sorted because a directory is listed in no set order. The folder must exist, or the iterator
    // throws.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            // The backup exclusion's tag belongs to the folder, not the stash.
            if (e.path().filename() != "CACHEDIR.TAG") out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(JoinStashTest, RowsAreWrittenWholeInTheirKeyOrderAndReadBack) {
    // The third row is a setting, there to show that both written forms leave it out.
    Rows rows{note(kNote), category(kCat), SeedRecord{quorvane_sync::migrate::SettingBody{"x", {}}, {}, {}}};
    ASSERT_TRUE(stash.save(rows));
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(stash.file()), 0600u);
    // rows still holds the setting here, so document must skip it by itself for the bytes to
    // match.
    EXPECT_EQ(read_file(stash.file()), join_stash::document(rows));
    // The file is named .json, yet save writes a binary form that opens with byte 0x89 and seven
    // letters. The hex escape ends at Q, which is no hex digit.
    EXPECT_EQ(read_file(stash.file()).substr(0, 8), "\x89QVSTASH");
    // Taken before the setting is popped, so the comparison below also shows that the JSON writer
    // skips settings.
    const std::string json_form = join_stash::json_document(rows);
    rows.pop_back();  // settings never enter a stash
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(rows));

    // A stash as the build before wrote it (the JSON form) reads to the
    // same rows after an upgrade.
    const std::string earlier = std::string(R"({"version":1,"rows":[{"type":"note","id":")") + kNote +
                  R"(","kind":0,"text":"a note","categoryId":null,"dueDate":null,"hasTime":false,"done":false,)"
                  R"("completedAt":null,"alarmEnabled":false,"alarmDate":null,"isPinned":false,"isLocked":false,)"
                  R"("createdAt":"2024-05-01T10:00:00.000000000Z","updatedAt":"2024-05-01T10:00:00.000000000Z",)"
                  R"("sourceRecordingId":null,"recordCreatedAt":"2024-05-01T10:00:00.000000000Z",)"
                  R"("recordUpdatedAt":"2024-05-01T10:00:00.000000000Z"},{"type":"category","id":")" +
                  kCat +
                  R"(","name":"Work","shortcut":"w","colorHex":"#112233","about":"","sortOrder":4,)"
                  R"("recordCreatedAt":"2024-05-01T10:00:00.000000000Z","recordUpdatedAt":"2024-05-01T10:00:00.000000000Z"}]})";
    // Pins the JSON writer to the byte: absent values are written as null and times carry nine
    // fraction digits.
    EXPECT_EQ(json_form, earlier);
    put(earlier);
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(rows));

    ASSERT_TRUE(stash.save(Rows{}));
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(Rows{}));  // a stash with no rows is a stash
    // One name serves both forms, and saving leaves no temporary file behind.
    EXPECT_EQ(names(), std::vector<std::string>{"join-stash.json"});
}

TEST_F(JoinStashTest, ReadingAcceptsAnyOffsetAnyKeyOrderAndTheOptionalKeysLeftOut) {
    std::string lower = kNote;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // Also stores the id in lower case and the kind as 7, which must read as an upper-case id and
    // a plain note.
    put(R"({"rows":[{"recordUpdatedAt":"2024-05-01T12:00:00+02:00","id":")" + lower +
        R"(","type":"note","kind":7,"text":"a note","hasTime":false,"done":false,"alarmEnabled":false,)"
        R"("isPinned":false,"isLocked":false,"createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z",)"
        R"("recordCreatedAt":"2024-05-01T10:00:00.5Z"}],"version":1})");
    auto rows = stash.load().value().value();
    ASSERT_EQ(rows.size(), 1u);
    const auto& e = std::get<Entry>(rows[0].body);
    EXPECT_EQ(e.id.text(), kNote);
    EXPECT_EQ(e.kind, quorvane_storage::domain::EntryKind::Note);
    EXPECT_FALSE(e.categoryID || e.dueDate || e.completedAt || e.alarmDate || e.sourceRecordingID);
    // 12:00 at +02:00 is 10:00 UTC, and the fraction is padded to nine digits; below, .5 becomes
    // .500000000.
    EXPECT_EQ(join_stash::write_date(rows[0].record_updated_at), "2024-05-01T10:00:00.000000000Z");
    EXPECT_EQ(join_stash::write_date(rows[0].record_created_at), "2024-05-01T10:00:00.500000000Z");
}

TEST_F(JoinStashTest, WhatThisBuildCannotReadIsUnreadableAndTouchesNoFile) {
    // The closing brace is left off so that a case can add one more key, or just close the row.
    const std::string good_note = std::string(R"({"type":"note","id":")") + kNote +
                                  R"(","kind":0,"text":"","hasTime":false,"done":false,"alarmEnabled":false,)"
                                  R"("isPinned":false,"isLocked":false,"createdAt":"2024-05-01T10:00:00Z",)"
                                  R"("updatedAt":"2024-05-01T10:00:00Z","recordCreatedAt":"2024-05-01T10:00:00Z",)"
                                  R"("recordUpdatedAt":"2024-05-01T10:00:00Z")";
    struct Case {
        std::string text;
        std::string reason;  // empty: any reason
        bool reads = false;
    };
    // The first two cases show which error wins: version 2 with no rows is refused for its
    // version, but with an unknown key inside a row that key is named instead. A category must
    // have its about key, unlike a note's optional keys. The last two spoil a copy of the good
    // note: its id then starts XXXX2A54, and its first time, createdAt, starts 24-05-01.
    const Case cases[] = {
        {R"({"version":2,"rows":[]})", "version 2"},
        {R"({"version":2,"rows":[)" + good_note + R"(,"mood":1}]})", "unknown field `mood`"},
        {R"({"version":1,"rows":[)" + good_note + R"(,"later":1}]})", "unknown field `later`"},
        {R"({"version":1,"rows":[],"extra":0})", "unknown field `extra`"},
        {std::string(R"({"version":1,"rows":[{"type":"category","id":")") + kCat +
             R"(","name":"n","shortcut":"s","colorHex":"c","sortOrder":1,"recordCreatedAt":"2024-05-01T10:00:00Z",)"
             R"("recordUpdatedAt":"2024-05-01T10:00:00Z"}]})",
         "missing field `about`"},
        {R"({"version":1,"rows":[{"type":"tag"}]})", ""},
        {R"({"version":1,"version":1,"rows":[]})", ""},
        {R"({"version":1,"rows":[)" + good_note + R"(}]})", "", true},  // the control
        {R"({"version":1,"rows":[)" + std::string(good_note).replace(good_note.find(kNote), 4, "XXXX") + R"(}]})",
         "an id that doesn't parse"},
        {R"({"version":1,"rows":[)" + std::string(good_note).replace(good_note.find("2024-05-01T10"), 4, "24") +
             R"(}]})",
         ""},
    };
    for (const auto& c : cases) {
        put(c.text);
        auto loaded = stash.load();
        if (c.reads) {
            // If the unaltered note reads, the refusals of its altered copies come from the
            // alteration and not from a slip in the shared text.
            EXPECT_TRUE(loaded) << c.text;
            continue;
        }
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_EQ(loaded.error().kind, join_stash::StashError::Kind::Unreadable) << c.text;
        if (!c.reason.empty()) {
            EXPECT_EQ(loaded.error().reason, c.reason) << c.text;
        }
        EXPECT_EQ(read_file(stash.file()), c.text);
        EXPECT_EQ(names(), std::vector<std::string>{"join-stash.json"});
    }
}

TEST_F(JoinStashTest, OneStashAtATimeIsSetAsideAndOnlyItsKeyBringsItBack) {
    // Having nothing to set aside is a success that holds false, not an error.
    auto none = stash.set_aside("DEV");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ASSERT_TRUE(stash.save(Rows{note(kNote)}));
    // Here "none" is an ordinary key that becomes part of the file name; it is not the same as
    // passing no key.
    ASSERT_TRUE(stash.set_aside("none"));
    ASSERT_TRUE(stash.save(Rows{}));
    auto second = stash.set_aside("DEV");
    // The refusal holds even though the key differs: the place is taken whichever key took it.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "a join stash is already set aside");
    EXPECT_EQ(second.error(), std::errc::file_exists);

    // With a stash in place the set-aside one waits; another key deletes it.
    ASSERT_TRUE(stash.recover_aside(std::string("none")));
    EXPECT_EQ(names(), (std::vector<std::string>{"join-stash.aside.none.json", "join-stash.json"}));
    // Passing no key deletes nothing either while a stash is in place.
    ASSERT_TRUE(stash.recover_aside(std::nullopt));
    EXPECT_EQ(names().size(), 2u);
    // Removing the stash leaves the set-aside one alone and frees the name it comes back to.
    ASSERT_TRUE(stash.remove());
    ASSERT_TRUE(stash.recover_aside(std::string("none")));
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(Rows{note(kNote)}));
    ASSERT_TRUE(stash.set_aside("none"));
    ASSERT_TRUE(stash.recover_aside(std::string("DEV")));
    EXPECT_TRUE(names().empty());
}

TEST_F(JoinStashTest, AnUnreadableStashIsCopiedByteForByteThenRebuilt) {
    const Rows rebuilt{note(kNote)};
    auto rows_of = [&]() -> quorvane_support::Result<Rows, std::string> { return rebuilt; };
    ASSERT_TRUE(stash.set_aside_and_rebuild(rows_of));  // no stash: nothing
    // With no stash to rebuild, not even the folder is made.
    EXPECT_FALSE(fs::exists(folder));
    ASSERT_TRUE(stash.save(Rows{}));
    ASSERT_TRUE(stash.set_aside_and_rebuild(rows_of));  // readable: nothing
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(Rows{}));

    for (const char* name : {"join-stash.unreadable-0.json", "join-stash.unreadable-1.json"}) {
        // The name appended after the JSON makes the two texts differ. Were they the same, the
        // second pass would take the first copy as its own and make no unreadable-1.
        put(std::string(R"({"version":9,"rows":[]})") + name);
        ASSERT_TRUE(stash.set_aside_and_rebuild(rows_of));
        EXPECT_EQ(read_file(folder / name), std::string(R"({"version":9,"rows":[]})") + name);
        EXPECT_EQ(stash.load().value(), std::optional<Rows>(rebuilt));
    }
    // A run that stopped after its copy and before the rewrite left the copy:
    // the next run keeps it and makes no second one.
    put(std::string(R"({"version":9,"rows":[]})") + "join-stash.unreadable-1.json");
    ASSERT_TRUE(stash.set_aside_and_rebuild(rows_of));
    // 2 would be the next free number, so a second copy would show up here.
    EXPECT_FALSE(fs::exists(folder / "join-stash.unreadable-2.json"));
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(rebuilt));
    EXPECT_TRUE(stash.waits());
    ASSERT_TRUE(stash.remove());
    EXPECT_TRUE(stash.waits());  // the copies still wait

    // A failed rewrite keeps the unreadable stash and leaves no second copy.
    put("{");
    fail_point(2);  // the copy is written, the rewrite fails
    auto failed = stash.set_aside_and_rebuild(rows_of);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, join_stash::StashError::Kind::Io);
    EXPECT_EQ(read_file(stash.file()), "{");
    EXPECT_FALSE(fs::exists(folder / "join-stash.unreadable-2.json"));
    // Disarmed so that the next failure comes from the row source and not from the fault. Its
    // reason is then carried inside the stash's own error text.
    quorvane_support::faults::disarm();
    auto cannot = stash.set_aside_and_rebuild([]() -> quorvane_support::Result<Rows, std::string> {
        return quorvane_support::fail(std::string("the notebook's rows can't all be read"));
    });
    ASSERT_FALSE(cannot);
    EXPECT_EQ(cannot.error().text(), "the join stash can't be read: the notebook's rows can't all be read");
}

TEST_F(JoinStashTest, CopiesAreTriedInTheBytesOrderOfTheirNames) {
    fs::create_directories(folder);
    write_file(folder / "join-stash.unreadable-2.json", std::string(R"({"version":1,"rows":[]})"));
    write_file(folder / "join-stash.unreadable-10.json", "{");
    // unreadable-10 can't be read yet, so the search passes over it to unreadable-2.
    EXPECT_EQ(stash.readable_unreadable()->first.filename(), "join-stash.unreadable-2.json");
    write_file(folder / "join-stash.unreadable-10.json", R"({"version":1,"rows":[]})");
    // With both readable, 10 wins: the names first differ at '1' against '2', and '1' is the lower
    // byte. Order by number would give 2.
    EXPECT_EQ(stash.readable_unreadable()->first.filename(), "join-stash.unreadable-10.json");
    ASSERT_TRUE(stash.delete_unreadables());
    EXPECT_FALSE(stash.waits());
}

TEST_F(JoinStashTest, DroppingARowRewritesOnlyWhenOneWent) {
    ASSERT_TRUE(stash.save(Rows{note(kNote), category(kCat)}));
    // Moved back an hour so that a rewrite shows even if it falls within one tick of the file
    // clock.
    const auto before = fs::last_write_time(stash.file()) - std::chrono::hours(1);
    fs::last_write_time(stash.file(), before);
    ASSERT_TRUE(stash.drop_entry(kCat));  // a category's id names no note row
    EXPECT_EQ(fs::last_write_time(stash.file()), before);
    ASSERT_TRUE(stash.drop_entry(kNote));
    ASSERT_TRUE(stash.drop_category(kCat));
    // Dropping the last row leaves an empty stash in place; it does not remove the file.
    EXPECT_EQ(stash.load().value(), std::optional<Rows>(Rows{}));

    // The erase commands' door: a failed rewrite keeps the row.
    ASSERT_TRUE(stash.save(Rows{note(kNote)}));
    // The rewrite is the first write here, so point 1 stops it; the rebuild test needed 2 because
    // a copy came first.
    fail_point(1);
    auto dropped = join_stash::drop_entry(folder, kNote);
    ASSERT_FALSE(dropped);
    // rfind from position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(dropped.error().rfind("the join stash: ", 0), 0u) << dropped.error();
    EXPECT_EQ(stash.load().value()->size(), 1u);
    EXPECT_EQ(names(), std::vector<std::string>{"join-stash.json"});
}

TEST_F(JoinStashTest, RowsWaitUntilTheNotebookHoldsThemAsNew) {
    auto opened = state::NotebookState::open(notebook);
    ASSERT_TRUE(opened);
    auto& book = **opened;
    ASSERT_TRUE(book.with_conn([](state::Connection& c) {
        Entry e = Entry::make(*Uuid::parse(kNote), "here", at("2024-05-01T10:00:00.0009Z"));
        return quorvane_storage::repository::upsert(c, e).has_value();
    }));
    const char* kOther = "2B3C4D5E-6F70-4A1B-8C2D-3E4F5A6B7C8D";
    struct Case {
        const char* updated;
        std::size_t waiting;
    };
    // The other note and the category are not in the notebook, so two rows wait in both cases. The
    // shared note waits only if the stash's time is later than the notebook's .0009: .000 is not,
    // giving 2, and .001 is, giving 3. Rounding .0009 up to .001 would lose that third row.
    for (const Case& c : {Case{"2024-05-01T10:00:00.000Z", 2}, Case{"2024-05-01T10:00:00.001Z", 3}}) {
        ASSERT_TRUE(stash.save(Rows{note(kNote, c.updated), note(kOther), category(kCat)}));
        auto count = book.with_conn([&](state::Connection& conn) { return stash.waiting(conn); });
        ASSERT_TRUE(count);
        EXPECT_EQ(*count, c.waiting) << c.updated;
    }
    put("{");
    // An unreadable stash must come out as an error; a count of zero would read as nothing
    // waiting.
    auto unreadable = book.with_conn([&](state::Connection& conn) { return stash.waiting(conn); });
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, join_stash::StashError::Kind::Unreadable);
}

TEST_F(JoinStashTest, AFolderThatCannotBeMadeFailsAtOnce) {
    // A plain file at the folder's path keeps the directory from being made.
    write_file(data / "sync-join", "in the way");
    EXPECT_FALSE(stash.save(Rows{}));
    EXPECT_EQ(read_file(data / "sync-join"), "in the way");
    EXPECT_FALSE(stash.is_pending());
    // A path that runs through a plain file counts as no stash, not as a failed read.
    EXPECT_TRUE(stash.load().value() == std::nullopt);
}

}  // namespace
}  // namespace quorvane::sync::testing
