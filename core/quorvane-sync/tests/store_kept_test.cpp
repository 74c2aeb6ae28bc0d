/*
 * Checks which local notes win over an account's records in a join, and the stored list of the ids
 * kept. JoinKeep decides in memory by comparing a local change time with the newest time in the
 * record, with entries held whole or read on demand. The functions over sync_join_kept store, list
 * and take away note ids in a real notebook file.
 */
#include "quorvane_sync/store/kept.hpp"

#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace kept = store::kept;
using quorvane_storage::repository::Entry;

// The timestamp of 1 ms decides nothing in these tests; the change time passed to insert does.
Entry local_note(int id) {
    return Entry::make(rid(id).uuid(), "local", quorvane_storage::domain::Timestamp{std::chrono::milliseconds{1}});
}

TEST(JoinKeep, a_local_change_is_kept_only_when_strictly_newer_than_the_account_s_record) {
    auto record = record_of(DocType::note(), 1, 1'000);
    // Counter 7 within millisecond 5'000. The comparison is by whole milliseconds, so a local
    // change at 5'000 is not newer and one at 5'001 is; the delete at 6'000 raises that bar, and
    // 6'001 passes it.
    record.slots[1] = slot(at_ms(5'000) + 7, RegisterValue::text("account"));
    struct Case {
        const char* what;
        std::uint64_t changed_ms;
        std::optional<Stamp> deleted;
        bool kept;
    };
    const Case cases[] = {
        {"at the record's newest millisecond", 5'000, std::nullopt, false},
        {"one millisecond later", 5'001, std::nullopt, true},
        {"before a later delete on the account", 5'001, stamp_at(at_ms(6'000)), false},
        {"after that delete", 6'001, stamp_at(at_ms(6'000)), true},
        {"a change time of 0", 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        kept::JoinKeep keep;
        keep.insert(rid(1), local_note(1), c.changed_ms);
        auto carried = record;
        carried.deleted = c.deleted;
        EXPECT_EQ(keep.newer_than(carried) != nullptr, c.kept) << c.what;
    }
    // Only notes: a category or settings record of the same id is never kept.
    kept::JoinKeep keep;
    // Far later than the records' creation at 1'000, so a refusal below comes from the kind or the
    // id and not from the time.
    keep.insert(rid(1), local_note(1), 1'000'000);
    EXPECT_TRUE(keep.newer_than(record_of(DocType::note(), 1)));
    EXPECT_FALSE(keep.newer_than(record_of(DocType::category(), 1)));
    EXPECT_FALSE(keep.newer_than(record_of(DocType::settings(), 1)));
    EXPECT_FALSE(keep.newer_than(record_of(DocType::note(), 2)));
}

TEST(JoinKeep, a_lazily_held_note_is_read_once_and_only_when_it_is_kept) {
    const auto account_record = [](int id) {
        auto record = record_of(DocType::note(), id, 1'000);
        record.slots[1] = slot(at_ms(5'000) + 7, RegisterValue::text("account"));
        return record;
    };
    // Logs the position of each read in order. Declared before keep, as the reader given to
    // load_with refers to it.
    std::vector<std::size_t> read;
    kept::JoinKeep keep;
    keep.insert_lazily(rid(1), 10, 5'001);  // newer: kept
    keep.insert_lazily(rid(2), 20, 5'000);  // the same millisecond: never read
    keep.insert_lazily(rid(3), 30, 5'001);  // gone when read: not kept
    keep.insert_lazily(rid(4), 40, 5'001);  // the read fails
    keep.load_with([&](std::size_t at) -> quorvane_sync::SyncResult<std::optional<Entry>> {
        read.push_back(at);
        if (at == 30) return std::optional<Entry>();
        if (at == 40) return quorvane_support::fail(SyncError::corrupt("unreadable"));
        return std::optional<Entry>(local_note(1));
    });
    const auto copy = [&](const RecordMeta& record) -> const Entry* {
        auto got = keep.kept_copy(record);
        EXPECT_TRUE(got) << got.error().debug();
        return got ? *got : nullptr;
    };
    const auto* first = copy(account_record(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "local");
    // The same pointer shows that the second answer comes from the copy already read.
    EXPECT_EQ(copy(account_record(1)), first) << "read again";
    EXPECT_EQ(copy(account_record(2)), nullptr);
    EXPECT_EQ(copy(account_record(3)), nullptr);
    // A failed read must reach the caller and not pass for a note that is not kept.
    EXPECT_FALSE(keep.kept_copy(account_record(4)));
    EXPECT_EQ(copy(record_of(DocType::category(), 1)), nullptr);
    // 20 is absent because its time alone ruled it out; 10 stands once although it was asked for
    // twice.
    EXPECT_EQ(read, (std::vector<std::size_t>{10, 30, 40}));
    EXPECT_EQ(keep.newer_than(account_record(1)), nullptr) << "the whole-entry lookup reads nothing";

    // Let go between a long read's pages: a kept note is read again when
    // asked again, one never kept still is not.
    keep.let_go_of_read();
    const auto* again = copy(account_record(1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text, "local");
    EXPECT_EQ(copy(account_record(2)), nullptr);
    EXPECT_EQ(read, (std::vector<std::size_t>{10, 30, 40, 10}));
}

// No schema set-up is needed: the reads accept a file without sync_join_kept, and keep creates the
// table when it stores a note.
class SyncJoinKept : public NotebookFile {};

TEST_F(SyncJoinKept, a_notebook_that_never_joined_reads_as_empty) {
    EXPECT_EQ(ok(kept::count(conn())), 0u);
    EXPECT_FALSE(ok(kept::contains(conn(), rid(1))));
    EXPECT_TRUE(ok(kept::ids(conn())).empty());
    EXPECT_TRUE(ok(kept::take(conn())).empty());
    ok(kept::clear(conn()));
    const RecordId forget[] = {rid(1)};
    ok(kept::forget(conn(), forget));
    EXPECT_FALSE(ok(store::schema::table_exists(conn(), "sync_join_kept")));
}

TEST_F(SyncJoinKept, kept_notes_are_listed_once_and_taken_away) {
    ok(kept::keep(conn(), record_of(DocType::note(), 1)));
    ok(kept::keep(conn(), record_of(DocType::note(), 1)));
    ok(kept::keep(conn(), record_of(DocType::note(), 2)));
    EXPECT_EQ(ok(kept::count(conn())), 2u);
    EXPECT_TRUE(ok(kept::contains(conn(), rid(2))));
    // rid(3) was not kept, and forgetting it is no error. take then returns what is left and
    // empties the list.
    const RecordId forget[] = {rid(2), rid(3)};
    ok(kept::forget(conn(), forget));
    EXPECT_EQ(ok(kept::take(conn())), std::vector<RecordId>{rid(1)});
    EXPECT_EQ(ok(kept::count(conn())), 0u);
}

TEST_F(SyncJoinKept, a_damaged_id_fails_the_listing_but_not_the_count) {
    ok(kept::keep(conn(), record_of(DocType::note(), 1)));
    exec("INSERT INTO \"sync_join_kept\" VALUES ('not an id')");
    EXPECT_EQ(corrupt_text(failure(kept::ids(conn()))), "sync_join_kept holds an id that is not one");
    // take fails as ids does and removes nothing: the count, which does not parse ids, still finds
    // both rows. clear does not parse them either and so gets rid of the damaged one.
    EXPECT_TRUE(failure(kept::take(conn())).is<SyncError::Corrupt>());
    EXPECT_EQ(ok(kept::count(conn())), 2u);
    ok(kept::clear(conn()));
    EXPECT_EQ(ok(kept::count(conn())), 0u);
}

}  // namespace
}  // namespace quorvane_sync::testing
