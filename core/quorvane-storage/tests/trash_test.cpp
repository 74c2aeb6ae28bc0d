/*
 * Tests the life of a deleted entry: moving it from the live table to the trash, listing,
 * restoring, and removing it for good. Every call that depends on time gets it as an argument, so
 * the tests step exactly over the retention limit without waiting. An age of RETENTION_MS or more
 * counts as expired, and one millisecond less does not. Most checks read the tables with plain SQL
 * beside the trash functions, so a row that is merely hidden can be told from one that is gone.
 */
#include <limits>

#include "notebook_fixture.hpp"
#include "quorvane_storage/trash.hpp"

namespace quorvane_storage::testing {
namespace {

using trash::DeletedEntry;
using trash::DeleteNow;
using trash::RETENTION_MS;

// In milliseconds, the unit of the deletion times.
constexpr std::int64_t DAY = 86'400'000;

class Trash : public Notebook {
protected:
    // A fixed point taken from at_ms(0), so results do not depend on the machine's clock.
    const std::int64_t now = epoch_ms(at_ms(0));

    std::int64_t trashed_count() { return integer("SELECT COUNT(*) FROM \"deleted_entry\""); }
    std::int64_t live_count() { return integer("SELECT COUNT(*) FROM \"entry\""); }
    // Reads the column directly, so a test sees the stored time without the expiry filter that
    // list applies.
    std::int64_t stored_deleted_at(int n) {
        return integer("SELECT \"deletedAt\" FROM \"deleted_entry\" WHERE \"id\" = '" + id(n).text() + "'");
    }
    std::vector<domain::Uuid> listed_ids(std::int64_t at) {
        std::vector<domain::Uuid> ids;
        for (const auto& d : ok(trash::list(conn(), at))) ids.push_back(d.entry.id);
        return ids;
    }
    // The stored time can differ from deleted_at: a future time is replaced, and an expired one
    // leaves no row at all.
    void put(int n, std::int64_t deleted_at, bool locked = false) {
        auto e = note(n, "trashed " + std::to_string(n));
        e.isLocked = locked;
        ok(trash::put(conn(), DeletedEntry{e, deleted_at}, now));
    }
};

TEST_F(Trash, trash_moves_the_live_row_with_its_deletion_time) {
    struct Case {
        const char* what;
        std::int64_t deleted_at;
        bool copied;
        std::int64_t stored;
    };
    // The third and fourth cases are one millisecond apart and fix the limit: an age of
    // RETENTION_MS - 1 is copied, an age of RETENTION_MS is not. The last case would overflow a
    // plain now - deleted_at and must still count as expired.
    const Case cases[] = {
        {"now", now, true, now},
        {"in the future: stored as now", now + DAY, true, now},
        {"just inside the retention", now - RETENTION_MS + 1, true, now - RETENTION_MS + 1},
        {"at the retention: deleted for good", now - RETENTION_MS, false, 0},
        {"at the bottom of the range", std::numeric_limits<std::int64_t>::min(), false, 0},
    };
    for (const auto& c : cases) {
        // The trash is emptied for each case, or a copy from the case before would satisfy the
        // count.
        exec("DELETE FROM \"deleted_entry\"");
        ok(repository::upsert(conn(), note(1, "gone soon")));
        // The result is true even when nothing is copied: it tells that a live row was removed,
        // not that the trash holds it.
        EXPECT_TRUE(ok(trash::trash(conn(), id(1), c.deleted_at, now))) << c.what;
        EXPECT_EQ(live_count(), 0) << c.what;
        EXPECT_EQ(trashed_count(), c.copied ? 1 : 0) << c.what;
        if (c.copied) {
            EXPECT_EQ(stored_deleted_at(1), c.stored) << c.what;
        }
    }
    EXPECT_FALSE(ok(trash::trash(conn(), id(2), now, now)));  // no live row: nothing copied
    EXPECT_EQ(trashed_count(), 0);
}

TEST_F(Trash, trash_many_moves_each_live_row_as_trash_does_and_sweeps_once) {
    struct Case {
        const char* what;
        std::int64_t deleted_at;
        bool copied;
        std::int64_t stored;
    };
    const Case cases[] = {
        {"now", now, true, now},
        {"in the future: stored as now", now + DAY, true, now},
        {"at the retention: deleted for good", now - RETENTION_MS, false, 0},
    };
    for (const auto& c : cases) {
        ok(trash::clear(conn()));
        put(9, now - RETENTION_MS);  // expired: the sweep takes it
        put(8, now - DAY);           // kept
        for (int n : {1, 2, 3})
            ok(repository::upsert(conn(), note(n, "live " + std::to_string(n))));
        // 4 has no live row and 1 is named twice: neither changes more.
        const std::vector<domain::Uuid> ids = {id(1), id(2), id(4), id(1)};
        // Only 1 and 2 are counted. Entry 3 is not named and is the one live row left.
        EXPECT_EQ(ok(trash::trash_many(conn(), ids, c.deleted_at, now)), 2) << c.what;
        EXPECT_EQ(live_count(), 1) << c.what;
        // Entry 8 is in the trash either way; the copied cases add 1 and 2 to it.
        EXPECT_EQ(trashed_count(), c.copied ? 3 : 1) << c.what;
        EXPECT_FALSE(ok(trash::fetch(conn(), id(9)))) << c.what;
        if (c.copied) {
            EXPECT_EQ(stored_deleted_at(1), c.stored) << c.what;
            EXPECT_EQ(ok(trash::fetch(conn(), id(2)))->entry.text, "live 2") << c.what;
        }
        // With rank 1 FTS5 also compares the index with an external content table and fails the
        // statement if they disagree, so index rows left behind by the bulk delete would show.
        exec("INSERT INTO \"entry_ft\"(\"entry_ft\", rank) VALUES('integrity-check', 1)");
        // No temporary table or trigger may outlive the call on this connection.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_temp_master"), 0) << c.what;
    }
}

TEST_F(Trash, a_trashed_entry_keeps_every_column) {
    auto e = note(1, "full copy");
    e.embedding = {1.0f, 2.0f};
    e.embeddingModelVersion = "v3";
    e.categoryID = id(50);
    e.isPinned = true;
    ok(repository::upsert(conn(), e));
    ASSERT_TRUE(ok(trash::trash(conn(), id(1), now, now)));
    // Compares the whole entry along with its time, so a column lost in the copy fails here.
    EXPECT_EQ(ok(trash::fetch(conn(), id(1))), (DeletedEntry{e, now}));
    EXPECT_FALSE(ok(trash::fetch(conn(), id(2))));
}

// A deletion time ahead of the clock cannot be taken as given. It becomes now for a new row, but
// must not push an existing row's time forward, as that would lengthen its retention.
TEST_F(Trash, put_keeps_an_existing_time_for_a_future_deletion) {
    put(1, now - 1000);
    put(1, now + 3'600'000);  // already trashed: keeps its time
    put(2, now + 3'600'000);  // not trashed yet: now
    EXPECT_EQ(stored_deleted_at(1), now - 1000);
    EXPECT_EQ(stored_deleted_at(2), now);
    EXPECT_EQ(live_count(), 0);
}

// The older copy must go as well: leaving it would keep an entry that the newer deletion says is
// past its retention.
TEST_F(Trash, put_of_an_expired_deletion_removes_the_trash_row) {
    put(1, now - RETENTION_MS + 1);
    EXPECT_EQ(stored_deleted_at(1), now - RETENTION_MS + 1);
    put(1, now - RETENTION_MS);
    EXPECT_EQ(trashed_count(), 0);
}

// Entry 3 is stored before 2 with the same time, so the expected order comes from the id and not
// from insertion.
TEST_F(Trash, list_shows_unexpired_rows_newest_first_and_ties_by_id) {
    put(3, now - 10);
    put(2, now - 10);
    put(1, now - 5);
    put(4, now - RETENTION_MS + 1);
    EXPECT_EQ(listed_ids(now), (std::vector<domain::Uuid>{id(1), id(2), id(3), id(4)}));
    // One millisecond later row 4 is exactly at the retention: left out, not swept.
    EXPECT_EQ(listed_ids(now + 1), (std::vector<domain::Uuid>{id(1), id(2), id(3)}));
    EXPECT_EQ(trashed_count(), 4);
}

TEST_F(Trash, sweep_removes_only_expired_rows) {
    EXPECT_EQ(ok(trash::sweep(conn(), now)), 0);
    put(1, now - RETENTION_MS + 1);
    put(2, now - 5);
    // At now + 1 the age of entry 1 reaches RETENTION_MS exactly, while entry 2 is only 6 ms old.
    EXPECT_EQ(ok(trash::sweep(conn(), now + 1)), 1);
    EXPECT_EQ(listed_ids(now + 1), std::vector<domain::Uuid>{id(2)});

    // A stored time at the bottom of the range: the subtraction in SQL
    // overflows into a real number and still reads as long expired.
    put(3, now);
    // Written with SQL because put would drop so old a time instead of storing it.
    exec("UPDATE \"deleted_entry\" SET \"deletedAt\" = -9223372036854775808 WHERE \"id\" = '" + id(3).text() + "'");
    EXPECT_EQ(listed_ids(now), std::vector<domain::Uuid>{id(2)});
    // Restoring an expired row answers false and also deletes it, as the next fetch shows.
    EXPECT_FALSE(ok(trash::restore(conn(), id(3), at_ms(0))));
    EXPECT_FALSE(ok(trash::fetch(conn(), id(3))));
}

TEST_F(Trash, restore_brings_back_recent_entries_only) {
    struct Case {
        const char* what;
        std::int64_t age;
        bool restored;
    };
    const Case cases[] = {
        {"29 days", 29 * DAY, true},
        {"just inside", RETENTION_MS - 1, true},
        {"31 days", 31 * DAY, false},
        {"at the retention", RETENTION_MS, false},
    };
    // The extra 777 microseconds show that the restored entry's update time is cut to whole
    // milliseconds.
    const auto restore_at = at_ms(0) + std::chrono::microseconds(777);
    for (const auto& c : cases) {
        exec("DELETE FROM \"deleted_entry\"; DELETE FROM \"entry\"");
        auto e = note(1, "old words", -c.age - DAY);
        ok(repository::upsert(conn(), e));
        // The clock passed here is the deletion time itself, so the row is fresh when stored. With
        // the real now, the two expired cases would never reach the trash and restore would have
        // nothing to refuse.
        ASSERT_TRUE(ok(trash::trash(conn(), id(1), now - c.age, now - c.age)));

        EXPECT_EQ(ok(trash::restore(conn(), id(1), restore_at)), c.restored) << c.what;
        // The trash row goes in both outcomes: moved back to the live table or dropped as expired.
        EXPECT_EQ(trashed_count(), 0) << c.what;
        auto live = ok(repository::fetch(conn(), id(1)));
        EXPECT_EQ(live.has_value(), c.restored) << c.what;
        if (live) {
            e.updatedAt = at_ms(0);  // now, cut to the millisecond
            EXPECT_EQ(*live, e) << c.what;
            // Finding the word proves that the restored entry is in the search index again.
            EXPECT_EQ(ok(repository::search(conn(), "words", -1)).size(), 1u);
        }
    }
    EXPECT_FALSE(ok(trash::restore(conn(), id(9), restore_at)));
}

TEST_F(Trash, restore_keeps_both_copies_when_a_live_entry_has_the_id) {
    put(1, now - 1000);
    // The same id written live without going through upsert (as a peer's
    // write inside a transaction could leave it).
    exec("INSERT INTO \"entry\" SELECT \"id\",\"kind\",'the live text',\"categoryID\",\"dueDate\",\"done\","
         "\"createdAt\",\"updatedAt\",\"embedding\",\"embeddingModelVersion\",\"embeddingDim\",\"hasTime\","
         "\"isPinned\",\"isLocked\",\"sourceRecordingID\",\"alarmEnabled\",\"alarmDate\",\"completedAt\" "
         "FROM \"deleted_entry\"");
    // Here false means that nothing changed: the trash row is well within its retention, and
    // neither text may overwrite the other.
    EXPECT_FALSE(ok(trash::restore(conn(), id(1), at_ms(0))));
    EXPECT_EQ(ok(repository::fetch(conn(), id(1)))->text, "the live text");
    EXPECT_EQ(ok(trash::fetch(conn(), id(1)))->entry.text, "trashed 1");
}

// delete_now takes no clock and tells three outcomes apart, so a caller can distinguish a refusal
// by the lock from an id that is not in the trash. The locked row stays.
TEST_F(Trash, delete_now_honours_the_lock) {
    put(1, now, /*locked=*/true);
    put(2, now - RETENTION_MS + 1);  // old but not expired: retention not consulted
    EXPECT_EQ(ok(trash::delete_now(conn(), id(1))), DeleteNow::Locked);
    EXPECT_EQ(ok(trash::delete_now(conn(), id(2))), DeleteNow::Deleted);
    EXPECT_EQ(ok(trash::delete_now(conn(), id(3))), DeleteNow::Missing);
    EXPECT_EQ(listed_ids(now), std::vector<domain::Uuid>{id(1)});
}

TEST_F(Trash, categories_move_only_in_the_trash) {
    auto in_a = note(1, "in a");
    in_a.categoryID = id(50);
    auto in_c = note(2, "in c");
    in_c.categoryID = id(52);
    ok(trash::put(conn(), DeletedEntry{in_a, now}, now));
    ok(trash::put(conn(), DeletedEntry{in_c, now}, now));
    auto live = note(3, "live in a");
    live.categoryID = id(50);
    ok(repository::upsert(conn(), live));

    EXPECT_TRUE(ok(trash::holds_category(conn(), id(50))));
    // One row changes: entry 2 is in another category and entry 3 is live.
    EXPECT_EQ(ok(trash::recategorise(conn(), id(50), id(51))), 1);
    // Entry 3 still has category 50, so this answer looks at the trash alone.
    EXPECT_FALSE(ok(trash::holds_category(conn(), id(50))));
    EXPECT_EQ(ok(trash::fetch(conn(), id(1)))->entry.categoryID, id(51));
    EXPECT_EQ(ok(trash::fetch(conn(), id(2)))->entry.categoryID, id(52));
    EXPECT_EQ(ok(repository::fetch(conn(), id(3)))->categoryID, id(50));
}

TEST_F(Trash, forget_and_clear) {
    put(1, now);
    put(2, now);
    EXPECT_TRUE(ok(trash::forget(conn(), id(1))));
    // The result tells whether a row was removed, so forgetting the same id again gives false.
    EXPECT_FALSE(ok(trash::forget(conn(), id(1))));
    ok(trash::clear(conn()));
    EXPECT_EQ(trashed_count(), 0);
}

TEST_F(Trash, a_deletion_time_that_is_not_an_integer_fails_the_read) {
    put(1, now);
    // SQLite stores text that is not a number as text even in an integer column, so the wrong type
    // appears only on reading.
    exec("UPDATE \"deleted_entry\" SET \"deletedAt\" = 'soon'");
    auto listed = trash::fetch(conn(), id(1));
    ASSERT_FALSE(listed);
    ASSERT_TRUE(listed.error().is<InvalidColumnType>());
    // Columns count from zero: the 18 entry columns take 0 to 17 and the deletion time follows at
    // 18.
    EXPECT_EQ(listed.error().get_if<InvalidColumnType>()->index, 18);
}

TEST(TrashElapsed, saturates_instead_of_overflowing) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(trash::elapsed_ms(10, 3), 7);
    // 1 - min is 2^63 + 1, above the largest value, so it stops at max. In the next line -2 - max
    // is -2^63 - 1, one below the smallest, and stops at min.
    EXPECT_EQ(trash::elapsed_ms(1, min), max);
    EXPECT_EQ(trash::elapsed_ms(-2, max), min);
}

}  // namespace
}  // namespace quorvane_storage::testing
