/*
 * Checks the compact binary form of the join stash, the file that holds seed rows beside the
 * notebook. Rows go in through `document` or a StashWriter and come back through `decode`, `load`
 * or a StashFile that reads one row at a time, and these routes must agree on both bytes and rows.
 * The other tests damage a valid stash and require a refusal that reads nothing from it and leaves
 * the file alone.
 */
#include "sync/join_stash_compact.hpp"

#include <limits>

#include "sync/join_stash_rows.hpp"
#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using join_stash::JoinStash;
using join_stash::Rows;
using join_stash::SeedRecord;
using join_stash::StashError;
using join_stash::StashFile;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::migrate::CategoryBody;

constexpr const char* kCompactNote = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kCompactOther = "2B3C4D5E-6F70-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kCompactCat = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";

Timestamp compact_us(std::int64_t us) { return Timestamp{std::chrono::microseconds{us}}; }

// The default time is 2024-05-01T10:00:00.123456Z; its odd microseconds would show any rounding to
// milliseconds or seconds.
SeedRecord compact_note(std::string text, Timestamp at = compact_us(1'714'557'600'123'456)) {
    Entry e = Entry::make(*Uuid::parse(kCompactNote), std::move(text), at);
    return SeedRecord{e, at, at};
}

// Sets the optional fields and turns on the flags, so one that is dropped or mixed up on the way
// shows as an unequal row. A field added to Entry needs a value here to be covered.
SeedRecord compact_every_field() {
    Entry e = Entry::make(*Uuid::parse(kCompactOther), "every field", compact_us(1));
    e.kind = EntryKind::Todo;
    e.categoryID = *Uuid::parse(kCompactCat);
    e.dueDate = compact_us(-62'135'596'800'000'000);  // 0001-01-01
    e.hasTime = true;
    e.done = true;
    e.completedAt = compact_us(253'402'300'799'999'999);  // 9999-12-31, its last microsecond
    e.alarmEnabled = true;
    // Zero is the epoch itself, a time that is present; it must not come back as an absent alarm
    // date.
    e.alarmDate = compact_us(0);
    e.isPinned = true;
    e.isLocked = true;
    e.sourceRecordingID = *Uuid::parse(kCompactNote);
    e.updatedAt = compact_us(-1);
    // The record's own times take the two ends of the 64-bit range, so any arithmetic on them
    // while writing or reading would overflow.
    return SeedRecord{e, compact_us(std::numeric_limits<std::int64_t>::min()),
                      compact_us(std::numeric_limits<std::int64_t>::max())};
}

SeedRecord compact_category(std::string name, std::int64_t sort_order) {
    // The record times 5 and 6 differ so that swapping created and updated would be noticed.
    CategoryBody body{{*Uuid::parse(kCompactCat), std::move(name), "", "", ""}, sort_order};
    return SeedRecord{body, compact_us(5), compact_us(6)};
}

class JoinStashCompactTest : public MarkerTest {
protected:
    // Set while the fixture is being constructed, so `notebook` must already hold its path once
    // the MarkerTest base is built.
    JoinStash stash = JoinStash::beside(notebook);
};

// Every field comes back as it went in, through the whole write and read and
// through the row-at-a-time ones: texts as their bytes (empty, long, any
// script, bytes that are no UTF-8, NULs), the optional fields absent or
// there, times at the edges of what a time holds.
TEST_F(JoinStashCompactTest, EveryFieldOfAwkwardRowsRoundTrips) {
    // The row of broken UTF-8 gives its length, 14, because a plain C string would end at the
    // first NUL; 13 bytes are spelled out and the last is the literal's own terminator.
    const struct {
        const char* name;
        Rows rows;
    } cases[] = {
        {"no rows", {}},
        {"an empty text, no optional field", {compact_note("")}},
        {"a long text", {compact_note(std::string(3'000'000, 'x') + "end")}},
        {"unicode", {compact_note("Straße встреча 中文 😀 e\xcc\x81 \u202e")}},
        {"bytes that are no UTF-8, and NULs", {compact_note(std::string("\xff\xfe cut \xe2\x82 \0 \0", 14))}},
        {"every optional field, every flag, edge times", {compact_every_field()}},
        {"a category of empty texts", {compact_category("", 0)}},
        {"categories at the order's ends",
         {compact_category("Работа \"w\"", std::numeric_limits<std::int64_t>::min()),
          compact_category("\t", std::numeric_limits<std::int64_t>::max())}},
        {"a mix", {compact_every_field(), compact_category("c", -4), compact_note("a"), compact_note("")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = join_stash::document(c.rows);
        EXPECT_TRUE(join_stash::compact::is_compact(bytes));
        EXPECT_EQ(join_stash::decode(bytes).value(), c.rows);

        // From the second case on a stash from the case before is already there, so a commit must
        // replace it whole; bytes left over from a longer one would fail the comparison with
        // `bytes`.
        auto writer = join_stash::StashWriter::open(stash);
        ASSERT_TRUE(writer);
        for (const auto& row : c.rows) ASSERT_TRUE(writer->add(row));
        ASSERT_TRUE(writer->commit());
        EXPECT_EQ(read_file(stash.file()), bytes);
        EXPECT_EQ(stash.load().value(), std::optional<Rows>(c.rows));

        Rows handed;
        // The callback gets the rows while the file is being opened and checked; `row` below reads
        // them again afterwards. The result has two layers: an error, or an optional that is empty
        // when there is no stash.
        auto opened = StashFile::open(stash.file(), [&](std::size_t, const SeedRecord& r) { handed.push_back(r); });
        ASSERT_TRUE(opened && *opened);
        EXPECT_EQ(handed, c.rows);
        ASSERT_EQ((*opened)->size(), c.rows.size());
        for (std::size_t at = 0; at < c.rows.size(); ++at) {
            EXPECT_EQ((*opened)->row(at).value(), c.rows[at]) << at;
            // `written_bytes` gives a row's stored form without decoding it, which must match what
            // `row_text` makes of the same row.
            EXPECT_EQ((*opened)->written_bytes(at).value().value(), join_stash::row_text(c.rows[at])) << at;
        }
    }
}

// A stash cut short anywhere, or with any one bit changed, is refused whole
// (nothing of it read), and left as it was.
TEST_F(JoinStashCompactTest, ACutOrChangedStashIsRefusedWhole) {
    const std::string bytes = join_stash::document(Rows{compact_every_field(), compact_category("c", 1)});
    // True only if both readers fail as Unreadable and the file still holds the damaged bytes. A
    // refusal of another kind, or by one reader alone, counts as not refused.
    const auto refused = [&](const std::string& damaged) {
        fs::create_directories(stash.folder());
        write_file(stash.file(), damaged);
        auto loaded = stash.load();
        if (loaded) return false;
        auto opened = StashFile::open(stash.file(), [](std::size_t, const SeedRecord&) {});
        return loaded.error().kind == StashError::Kind::Unreadable && !opened &&
               opened.error().kind == StashError::Kind::Unreadable && read_file(stash.file()) == damaged;
    };
    for (std::size_t size = 0; size < bytes.size(); ++size) EXPECT_TRUE(refused(bytes.substr(0, size))) << size;
    EXPECT_TRUE(refused(bytes + "x"));
    // A flipped bit inside a text still leaves a text, and the form accepts bytes that are no
    // UTF-8, so parsing alone can't catch each of these changes.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            EXPECT_TRUE(refused(damaged)) << "byte " << at << " bit " << bit;
        }
    }
    EXPECT_FALSE(refused(bytes));  // the control
}

TEST_F(JoinStashCompactTest, AnotherFormIsNamedInTheRefusal) {
    std::string bytes = join_stash::document(Rows{compact_note("a")});
    // The byte at offset 8 holds the form number. The rest of the stash is left as it was, so the
    // reason shows that an unknown form is reported as such and not as general damage.
    bytes[8] = 3;
    auto read = join_stash::decode(bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().reason, "form 3");
    EXPECT_EQ(read.error().text(), "the join stash can't be read: form 3");
}

}  // namespace
}  // namespace quorvane::sync::testing
