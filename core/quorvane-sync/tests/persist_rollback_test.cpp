// A write that fails part-way through persisting a working set leaves the
// notebook exactly as it was: nothing here opens or ends a transaction, so
// the caller's rollback takes every row back.
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
constexpr std::uint64_t kPersistMs = 1'783'762'205'000;

// Prepares a notebook with two stored notes and a working set of six records that touches several
// tables at once, so a write can fail after some of its rows are already in.
class PersistRollback : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        // A note that the working set deletes and one it rewrites.
        for (int id : {1, 2}) {
            auto entry = quorvane_storage::repository::Entry::make(
                rid(id).uuid(), "before", quorvane_storage::domain::Timestamp{std::chrono::milliseconds{kPersistMs}});
            ASSERT_TRUE(quorvane_storage::repository::upsert(conn(), entry));
        }
        // The four notes take different paths: 1 is stored and gets deleted, 2 is stored and
        // rewritten, 3 and 4 are new. The deletion of note 1 is stamped 20 ms after the base and
        // its text 10 ms, so the deletion is the later change.
        for (int id = 1; id <= 4; ++id) {
            auto note = record_of(DocType::note(), id, static_cast<std::int64_t>(kPersistMs));
            note.slots[1] = slot(at_ms(kPersistMs + 10), RegisterValue::text("after " + std::to_string(id)), at_ms(3));
            if (id == 1) note.deleted = stamp_at(at_ms(kPersistMs + 20));
            set_.insert_or_assign(RecordKey{note.id, note.doc}, note);
        }
        for (int id = 5; id <= 6; ++id) {
            auto category = record_of(DocType::category(), id);
            category.slots[0] = slot(at_ms(kPersistMs), RegisterValue::text("c"));
            category.slots[1] = slot(at_ms(kPersistMs), RegisterValue::text("same"));
            set_.insert_or_assign(RecordKey{category.id, category.doc}, category);
        }
    }

    // Joins the watched tables into one string so that a single comparison covers them. An empty
    // table gives NULL and adds nothing, and the '|' still marks its place, so a value cannot pass
    // for one from the next table. The last query looks for a table and not for rows: a table
    // created during the write must vanish too.
    std::string fingerprint() {
        std::string out;
        for (const char* sql : {
                 "SELECT group_concat(\"id\" || ':' || \"text\", ',') FROM \"entry\"",
                 "SELECT group_concat(\"id\", ',') FROM \"deleted_entry\"",
                 "SELECT group_concat(\"id\" || ':' || \"shortcut\", ',') FROM \"category\"",
                 "SELECT group_concat(\"recordID\", ',') FROM \"sync_record_meta\"",
                 "SELECT group_concat(\"copyID\", ',') FROM \"sync_conflict\"",
                 "SELECT COUNT(*) FROM sqlite_master WHERE \"name\" = 'sync_text_held'",
             }) {
            auto v = value(sql);
            if (v && std::holds_alternative<std::string>(*v)) out += std::get<std::string>(*v);
            if (v && std::holds_alternative<std::int64_t>(*v)) out += std::to_string(std::get<std::int64_t>(*v));
            out += '|';
        }
        return out;
    }

    // The storage layer's write supplies the transaction around persist_records and rolls it back
    // when the body returns an error.
    quorvane_support::Result<void, SyncError> persist() {
        return quorvane_storage::write(conn(), [&](quorvane_storage::Connection& c) {
            return engine::persist_records(c, set_, kPersistMs, nullptr, static_cast<std::int64_t>(kPersistMs));
        });
    }

    engine::WorkingSet set_;
};

TEST_F(PersistRollback, a_failed_insert_at_any_point_undoes_the_whole_write) {
    const auto before = fingerprint();
    struct Target {
        const char* table;
        int inserts;  // how many the write makes
    };
    // The counts follow from the working set: 6 meta rows for 4 notes and 2 categories, 3 entry
    // inserts for notes 2, 3 and 4, 1 deleted entry for note 1, and 2 categories. A change to the
    // set must change them too.
    for (const auto& target : {Target{"sync_record_meta", 6}, Target{"entry", 3}, Target{"deleted_entry", 1},
                               Target{"category", 2}}) {
        for (int k = 1; k <= target.inserts; ++k) {
            SCOPED_TRACE(std::string(target.table) + " insert " + std::to_string(k));
            // The trigger counts inserts into the table and aborts the k-th: for "entry" with k =
            // 2 the first insert goes in and the second fails. ABORT undoes only the failing
            // statement, so the earlier rows disappear only if the whole transaction is rolled
            // back. The counter is set to 0 anew for each turn.
            exec("CREATE TEMP TABLE IF NOT EXISTS \"injected_hits\" (\"n\" INTEGER); DELETE FROM \"injected_hits\";"
                 "INSERT INTO \"injected_hits\" VALUES (0);"
                 "CREATE TEMP TRIGGER \"injected_failure\" BEFORE INSERT ON main.\"" +
                 std::string(target.table) +
                 "\" BEGIN UPDATE \"injected_hits\" SET \"n\" = \"n\" + 1; "
                 "SELECT RAISE(ABORT, 'injected') WHERE (SELECT \"n\" FROM \"injected_hits\") = " +
                 std::to_string(k) + "; END");
            const auto failed = persist();
            // Dropped before the checks, because the next turn creates a trigger of the same name
            // and the last persist must run without one.
            exec("DROP TRIGGER \"injected_failure\"");
            ASSERT_FALSE(failed);
            EXPECT_TRUE(failed.error().is<SyncError::Sql>()) << failed.error().debug();
            EXPECT_EQ(fingerprint(), before);
        }
    }
    // The control: without the trigger the same set is written and the fingerprint changes, so the
    // equal fingerprints above were not equal for want of work.
    ASSERT_TRUE(persist());
    EXPECT_NE(fingerprint(), before);
}

TEST_F(PersistRollback, inside_a_rolled_back_savepoint_it_leaves_nothing) {
    const auto before = fingerprint();
    // persist_records is called directly here, inside a transaction the test owns. Had it opened
    // its own, SQLite would refuse the nested BEGIN; had it committed, the savepoint would be gone
    // before the rollback.
    exec("BEGIN IMMEDIATE; SAVEPOINT persisting");
    ok(engine::persist_records(conn(), set_, kPersistMs, nullptr, static_cast<std::int64_t>(kPersistMs)));
    EXPECT_NE(fingerprint(), before);
    // ROLLBACK TO undoes the rows but keeps the savepoint, so it still has to be released. The
    // outer transaction then commits, and the fingerprint must match even so.
    exec("ROLLBACK TO persisting; RELEASE persisting; COMMIT");
    EXPECT_EQ(fingerprint(), before);
}

}  // namespace
}  // namespace quorvane_sync::testing
