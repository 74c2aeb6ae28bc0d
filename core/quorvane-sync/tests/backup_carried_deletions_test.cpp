/*
 * Drives the carry of deletions on a notebook file: notes are saved and deleted through an
 * installed engine, carry_deletions turns the sync records into rows of backup_carried_deletion,
 * and a count and a list then tell which of those rows wait. A row waits when its record is
 * missing from the notebook or its gone flag is set, so a live note is carried without waiting.
 * Some tests write the sync tables by hand to set up damaged rows. Order matters: a delete counts
 * as delivered once the outbox has been emptied after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace repository = quorvane_storage::repository;
using engine::Mutation;

constexpr std::int64_t kCarryNowMs = 1'783'762'300'000;
const quorvane_storage::domain::Timestamp kCarryNow{std::chrono::milliseconds{kCarryNowMs}};

// A notebook with an installed engine, whose edits go through it.
class CarriedDeletions : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        session_ = std::make_shared<backup::SessionCell>();
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), session_)));
    }
    void save(int id) {
        repository::Entry entry{.id = rid(id).uuid(), .text = "note " + std::to_string(id)};
        // Both times lie a minute before kCarryNow, so the note is older than the mutation that
        // saves it.
        entry.createdAt = quorvane_storage::domain::Timestamp{std::chrono::milliseconds{kCarryNowMs - 60'000}};
        entry.updatedAt = entry.createdAt;
        ok(engine_->mutate(conn(), kCarryNow, [&](Mutation& m) { return m.save_entry(entry); }));
    }
    void remove(int id) {
        ok(engine_->mutate(conn(), kCarryNow, [&](Mutation& m) { return m.delete_entry(rid(id).uuid()); }));
    }
    // The outbox emptied as a push would.
    void push_all() {
        // The stamps are gathered first and acknowledged in one call; the largest possible limit
        // makes pending return the whole outbox.
        std::vector<Stamp> stamps;
        for (const auto& pending : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max())))
            stamps.push_back(pending.op.stamp());
        ok(store::outbox::ack(conn(), stamps));
    }
    bool has_carried_table() { return *quorvane_storage::sync_tables::table_exists(conn(), "backup_carried_deletion"); }
    // "recordID|stamp length or NULL|gone" of every carried row, in table order.
    std::vector<std::string> carried() {
        std::vector<std::string> rows;
        // The stamp's length is cast to text and a NULL becomes the word 'NULL', so column 1 can
        // be read as text in either case.
        auto stmt = *quorvane_storage::Statement::prepare(
            conn(),
            "SELECT \"recordID\", IFNULL(CAST(LENGTH(\"deletedStamp\") AS TEXT), 'NULL'), \"gone\" FROM \"backup_carried_deletion\" "
            "ORDER BY \"rowid\"");
        while (*stmt.step()) {
            rows.push_back(*stmt.row().text(0) + "|" + *stmt.row().text(1) + "|" +
                           std::to_string(*stmt.row().integer(2)));
        }
        return rows;
    }
    std::shared_ptr<backup::SessionCell> session_;
    std::optional<engine::Engine> engine_;
};

// A notebook that never synced.
class CarriedDeletionsBare : public NotebookFile {};

// With no sync tables the carry must succeed without creating its own table, and both readers and
// the drop must cope with that table being absent.
TEST_F(CarriedDeletionsBare, without_sync_tables_the_carry_does_nothing_and_the_readers_answer_empty) {
    ASSERT_TRUE(repository::upsert(conn(), repository::Entry::make(rid(1).uuid(), "here", {})));
    ok(backup::carry_deletions(conn()));
    EXPECT_FALSE(*quorvane_storage::sync_tables::table_exists(conn(), "backup_carried_deletion"));
    EXPECT_EQ(ok(backup::carried_deletions_waiting(conn())), 0);
    EXPECT_TRUE(ok(backup::waiting_carried_deletions(conn())).empty());
    ok(backup::drop_carried_deletions(conn()));
}

TEST_F(CarriedDeletions, each_kind_of_record_is_carried_or_dropped_as_its_deletion_needs) {
    save(3);
    remove(3);
    push_all();  // 3's deletion reached the account: not carried
    save(1);     // live: carried for a later deletion, without a stamp
    save(2);
    remove(2);  // deleted here, its delete still waiting: carried with its stamp
    // Read before the carry, so that the carried stamp can be compared byte for byte with the one
    // the engine recorded.
    const auto stamp_of_2 = value("SELECT \"deletedStamp\" FROM \"sync_record_meta\" WHERE \"recordID\" = '" +
                                  rid(2).text() + "'");

    // An earlier carry of 3 goes.
    exec("CREATE TABLE \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", \"recordID\"));"
         "INSERT INTO \"backup_carried_deletion\" VALUES (1, '" + rid(3).text() + "', NULL, 1)");
    ok(backup::carry_deletions(conn()));
    // Note 3 is gone from the table although an earlier row named it: the carry replaces what it
    // finds. The 24 is the byte length of a whole stamp.
    EXPECT_EQ(carried(), (std::vector<std::string>{rid(1).text() + "|NULL|0", rid(2).text() + "|24|0"}));
    EXPECT_EQ(value("SELECT \"deletedStamp\" FROM \"backup_carried_deletion\" WHERE \"recordID\" = '" +
                    rid(2).text() + "'"),
              stamp_of_2);

    // Only the deletion waits while note 1 is still in the notebook.
    EXPECT_EQ(ok(backup::carried_deletions_waiting(conn())), 1);
    const auto waiting = ok(backup::waiting_carried_deletions(conn()));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].doc, DocType::note());
    EXPECT_EQ(waiting[0].id, rid(2));
    ASSERT_TRUE(waiting[0].stamp);
    // The stamp's bytes are wrapped as a database value because stamp_of_2 was read from SQLite as
    // a blob.
    const auto listed = waiting[0].stamp->bytes();
    EXPECT_EQ(quorvane_storage::Value(quorvane_storage::Bytes(listed.begin(), listed.end())), *stamp_of_2);
}

// The old deletion's stamp is below the second save, so sending it again could not remove the
// note. The row therefore carries no stamp, which leaves the later delete to be stamped anew.
TEST_F(CarriedDeletions, a_record_deleted_outside_sync_after_a_newer_write_is_carried_for_a_fresh_delete) {
    save(1);
    remove(1);
    push_all();
    save(1);  // written again after its deletion
    push_all();
    // Plain SQL goes round the engine: the note disappears while its sync record still describes a
    // written note.
    exec("DELETE FROM \"entry\" WHERE \"id\" = '" + rid(1).text() + "'");  // gone without an op
    ok(backup::carry_deletions(conn()));
    EXPECT_EQ(carried(), (std::vector<std::string>{rid(1).text() + "|NULL|0"}));
    EXPECT_EQ(ok(backup::carried_deletions_waiting(conn())), 1);
    const auto waiting = ok(backup::waiting_carried_deletions(conn()));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_FALSE(waiting[0].stamp);
}

TEST_F(CarriedDeletions, a_delete_stamp_of_the_wrong_size_is_dropped_never_trusted) {
    // One byte short of and one byte beyond the 24 of a whole stamp.
    for (const int length : {23, 25}) {
        SCOPED_TRACE(length);
        // Both rounds share one notebook. With the records cleared, the subquery below finds the
        // stamp of this round's note.
        exec("DELETE FROM \"sync_record_meta\"");
        exec("DROP TABLE IF EXISTS \"backup_carried_deletion\"");
        save(1);
        remove(1);
        // The damaged stamp stands in the outbox too, so only its size can refuse it.
        exec("UPDATE \"sync_outbox\" SET \"opID\" = zeroblob(" + std::to_string(length) +
             ") WHERE \"opID\" = (SELECT \"deletedStamp\" FROM \"sync_record_meta\")");
        // Has to follow the outbox update, which finds its op through the stamp still held here.
        exec("UPDATE \"sync_record_meta\" SET \"deletedStamp\" = zeroblob(" + std::to_string(length) + ")");
        // An earlier row for the same note is put in place, so an empty table afterwards shows
        // that the carry removed it as well as refusing the damaged stamp.
        exec("CREATE TABLE \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
             "\"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", \"recordID\"));"
             "INSERT INTO \"backup_carried_deletion\" VALUES (1, '" + rid(1).text() + "', NULL, 0)");
        ok(backup::carry_deletions(conn()));
        EXPECT_TRUE(carried().empty());
        exec("DELETE FROM \"sync_outbox\"");
    }
}

TEST_F(CarriedDeletions, rows_with_unreadable_ids_are_passed_over_and_a_kind_that_is_not_a_number_fails) {
    save(1);
    // Three rows that name no usable record: text that is no UUID, an id stored as a blob, and
    // kind 3 with a good id. The carry passes over them and still takes note 1.
    exec("INSERT INTO \"sync_record_meta\" (\"docType\",\"recordID\",\"createdMS\",\"versions\") "
         "VALUES (1, 'not a uuid', 0, x'00'), (1, x'0102', 0, x'00'), (3, '" + rid(7).text() + "', 0, x'00')");
    ok(backup::carry_deletions(conn()));
    EXPECT_EQ(carried(), (std::vector<std::string>{rid(1).text() + "|NULL|0"}));

    // SQLite keeps text that is not a number as text even in an INTEGER column, so the kind cannot
    // be read and the whole carry fails instead of skipping the row.
    exec("INSERT INTO \"sync_record_meta\" (\"docType\",\"recordID\",\"createdMS\",\"versions\") "
         "VALUES ('note', '" + rid(8).text() + "', 0, x'00')");
    EXPECT_TRUE(failure(backup::carry_deletions(conn())).is<SyncError::Sql>());
}

TEST_F(CarriedDeletions, carrying_again_resets_gone_and_a_gone_row_waits_until_dropped_even_if_the_record_returns) {
    save(1);
    ok(backup::carry_deletions(conn()));
    exec("UPDATE \"backup_carried_deletion\" SET \"gone\" = 1");
    // Note 1 is live, so the second carry writes its row afresh and the flag set by hand returns
    // to 0.
    ok(backup::carry_deletions(conn()));
    EXPECT_EQ(carried(), (std::vector<std::string>{rid(1).text() + "|NULL|0"}));

    // Resolved while missing: gone, and it stays waiting when the note is back.
    exec("DELETE FROM \"entry\"");
    // Resolving looks at what is missing now and records it in the flag, which no longer depends
    // on the notebook afterwards.
    ok(backup::resolve_carried_deletions(conn()));
    EXPECT_EQ(carried(), (std::vector<std::string>{rid(1).text() + "|NULL|1"}));
    save(1);
    // The note is live again, and a row with gone at 0 would not count; this one counts because
    // its flag is 1.
    EXPECT_EQ(ok(backup::carried_deletions_waiting(conn())), 1);
    EXPECT_EQ(ok(backup::waiting_carried_deletions(conn())).size(), 1u);

    ok(backup::drop_carried_deletions(conn()));
    EXPECT_FALSE(has_carried_table());
    EXPECT_EQ(ok(backup::carried_deletions_waiting(conn())), 0);
}

TEST_F(CarriedDeletions, the_list_skips_rows_whose_kind_id_or_stamp_does_not_read_and_the_count_keeps_bad_ids) {
    ok(backup::carry_deletions(conn()));  // nothing to carry: no table yet
    EXPECT_FALSE(has_carried_table());
    exec("CREATE TABLE \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", \"recordID\"));"
         "INSERT INTO \"backup_carried_deletion\" VALUES "
         "(3, '" + rid(1).text() + "', NULL, 0), (1, 'not a uuid', NULL, 0), (1, '" + rid(2).text() +
         "', zeroblob(23), 0), (2, '" + rid(3).text() + "', NULL, 0)");
    // None of the four records is in the notebook, so the count takes them all without reading
    // kind, id or stamp as strictly as the list does.
    EXPECT_EQ(ok(backup::carried_deletions_waiting(conn())), 4);
    const auto waiting = ok(backup::waiting_carried_deletions(conn()));
    // Kind 3, the id that is no UUID and the 23-byte stamp each rule out a row; what is left is
    // the category, kind 2.
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].doc, DocType::category());
    EXPECT_EQ(waiting[0].id, rid(3));
}

// The carried rows belong to the shared-before mark: clearing it must take the whole table away,
// even with a live note's row in it.
TEST_F(CarriedDeletions, clearing_the_shared_before_mark_drops_the_carried_deletions_too) {
    save(1);
    ok(backup::carry_deletions(conn()));
    ok(backup::mark_shared_before(conn(), std::nullopt));
    EXPECT_TRUE(ok(backup::shared_before_mark(conn())));
    ok(backup::clear_shared_before(conn()));
    EXPECT_FALSE(ok(backup::shared_before_mark(conn())));
    EXPECT_FALSE(has_carried_table());
}

}  // namespace
}  // namespace quorvane_sync::testing
