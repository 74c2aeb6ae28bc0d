/*
 * Checks what remains of a sync identity once the sync tables are reset. reset_sync_tables reads
 * the device id from sync_state, records it as retired in backup_sync_identity and drops the sync
 * tables, while the notes and the backup marks stay. is_retired and Engine::install_with consult
 * that record later, so a retired id cannot be installed again. mark_shared_before writes to the
 * same identity table when it is given a device, but does not retire it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace repository = quorvane_storage::repository;

// The session cell is never set, so it stays at "not said". Installing an engine needs a cell, but
// resetting and marking take only the connection.
class SyncIdentity : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        session_ = std::make_shared<backup::SessionCell>();
    }
    bool has_table(const std::string& name) { return *quorvane_storage::sync_tables::table_exists(conn(), name); }
    // Creates the tables and writes identity n into them. The engine itself is not kept, since
    // these tests work on the tables alone.
    void install(int n) {
        ok(store::schema::create(conn()));
        ok(engine::Engine::install_with(conn(), device(n).text(), session_));
    }
    // Counts all tables, so a table created under an unexpected name is noticed too.
    std::int64_t tables() { return integer("SELECT COUNT(*) FROM sqlite_master WHERE \"type\" = 'table'"); }

    std::shared_ptr<backup::SessionCell> session_;
};

TEST_F(SyncIdentity, a_notebook_that_never_synced_retires_nothing_and_gains_no_table) {
    ASSERT_TRUE(repository::upsert(conn(), repository::Entry::make(rid(1).uuid(), "kept", {})));
    const auto before = tables();
    // nullopt inside a success means there was no identity to retire. It is not an error.
    EXPECT_EQ(ok(backup::reset_sync_tables(conn())), std::nullopt);
    EXPECT_EQ(tables(), before);
    EXPECT_FALSE(has_table("backup_sync_identity"));
    EXPECT_FALSE(ok(backup::is_retired(conn(), device(1).text())));
}

TEST_F(SyncIdentity, a_reset_retires_the_identity_once_drops_every_sync_table_and_keeps_the_notebook) {
    install(1);
    ASSERT_TRUE(repository::upsert(conn(), repository::Entry::make(rid(1).uuid(), "kept", {})));
    // Gives the state row a relay device, so the reset has one to report beside the device id.
    exec("UPDATE \"sync_state\" SET \"relayDevice\" = 'relay-7'");
    exec("CREATE TABLE IF NOT EXISTS \"backup_account\" (\"id\" INTEGER PRIMARY KEY);"
         "CREATE TABLE IF NOT EXISTS \"sync_text_held\" (\"id\" INTEGER PRIMARY KEY);"
         "CREATE TABLE IF NOT EXISTS \"sync_join_kept\" (\"id\" INTEGER PRIMARY KEY);"
         "CREATE TABLE IF NOT EXISTS \"sync_pushed\" (\"id\" INTEGER PRIMARY KEY);"
         "CREATE TABLE IF NOT EXISTS \"sync_read_op\" (\"id\" INTEGER PRIMARY KEY);"
         "CREATE TABLE \"backup_relay_behind\" (\"id\" INTEGER PRIMARY KEY)");
    exec("CREATE TABLE \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", \"recordID\"))");
    ok(backup::mark_shared_before(conn(), std::nullopt));
    // Must be there beforehand, or finding it gone after the reset would prove nothing.
    ASSERT_TRUE(has_table("sync_machine"));

    const auto retired = ok(backup::reset_sync_tables(conn()));
    EXPECT_EQ(retired, (backup::Retired{device(1).text(), std::string("relay-7")}));
    for (const char* gone : {"sync_state", "sync_record_meta", "sync_outbox", "sync_conflict", "sync_keyset",
                             "backup_account", "sync_text_held", "sync_join_kept", "sync_machine", "sync_pushed",
                             "sync_read_op"}) {
        EXPECT_FALSE(has_table(gone)) << gone;
    }
    // These outlive the reset because they describe the notebook's past: who it was, that it was
    // shared, which deletions still wait and whether the relay is behind.
    for (const char* kept : {"backup_sync_identity", "backup_shared_before", "backup_carried_deletion",
                             "backup_relay_behind"}) {
        EXPECT_TRUE(has_table(kept)) << kept;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\""), 1);
    // The first reset dropped sync_state, so a second finds no identity, reports nothing and adds
    // no second row for the same device.
    EXPECT_EQ(ok(backup::reset_sync_tables(conn())), std::nullopt);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"backup_sync_identity\""), 1);

    // The id stays retired under new tables: the engine refuses it, in any letter case.
    ok(store::schema::create(conn()));
    EXPECT_TRUE(ok(backup::is_retired(conn(), device(1).text())));
    std::string lower = device(1).text();
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ok(backup::is_retired(conn(), lower)));
    EXPECT_TRUE(failure(engine::Engine::install_with(conn(), lower, session_)).is<SyncError::RetiredSyncIdentity>());
    // Another id installs on the very same tables, so the refusal before came from the id and not
    // from the state of the tables.
    ok(engine::Engine::install_with(conn(), device(2).text(), session_));
}

TEST_F(SyncIdentity, older_state_layouts_retire_what_they_name) {
    struct Case {
        const char* state;
        std::optional<backup::Retired> retired;
    };
    const std::vector<Case> cases = {
        // No relay column: retired without a relay row.
        {"CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"deviceID\" TEXT);"
         "INSERT INTO \"sync_state\" VALUES (0, 'not-a-uuid')",
         backup::Retired{"not-a-uuid", std::nullopt}},
        // A device id in lower case is retired under its canonical text.
        {"CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"deviceID\" TEXT, \"relayDevice\" TEXT);"
         "INSERT INTO \"sync_state\" VALUES (0, '00000000-0000-4000-8000-00000000000a', NULL)",
         backup::Retired{"00000000-0000-4000-8000-00000000000A", std::nullopt}},
        // No device column: nothing retired, the table dropped all the same.
        {"CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"relayDevice\" TEXT);"
         "INSERT INTO \"sync_state\" VALUES (0, 'relay')",
         std::nullopt},
        // No row.
        {"CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"deviceID\" TEXT)", std::nullopt},
        // A table that lost its key: its only row is this device's.
        {"CREATE TABLE \"sync_state\" (\"deviceID\" TEXT, \"relayDevice\" TEXT);"
         "INSERT INTO \"sync_state\" VALUES ('00000000-0000-4000-8000-00000000000b', 'relay-9')",
         backup::Retired{"00000000-0000-4000-8000-00000000000B", std::string("relay-9")}},
        // Without a key, two rows name no device for certain: nothing retired.
        {"CREATE TABLE \"sync_state\" (\"deviceID\" TEXT);"
         "INSERT INTO \"sync_state\" VALUES ('one'), ('two')",
         std::nullopt},
    };
    // The cases share one notebook. Each creates sync_state afresh, which works only because the
    // reset in the case before has dropped it.
    for (const auto& one : cases) {
        SCOPED_TRACE(one.state);
        exec(one.state);
        EXPECT_EQ(ok(backup::reset_sync_tables(conn())), one.retired);
        EXPECT_FALSE(has_table("sync_state"));
        if (one.retired) {
            // Looked up by the text the reset reported, so what is returned and what is stored
            // must agree, also for an id that is no UUID.
            EXPECT_TRUE(ok(backup::is_retired(conn(), one.retired->device)));
        }
    }
}

TEST_F(SyncIdentity, a_failing_drop_leaves_the_identity_and_the_tables_to_the_rollback) {
    install(1);
    // The transaction is opened here, outside the reset, so undoing the steps done before the
    // failure is up to whoever holds it.
    exec("BEGIN");
    // A view of a dropped table's name makes its DROP TABLE fail.
    exec("DROP TABLE \"sync_keyset\"; CREATE VIEW \"sync_keyset\" AS SELECT 1");
    // SQLite refuses DROP TABLE on a view, so the reset fails partway and must pass the SQL error
    // on instead of skipping the table.
    EXPECT_TRUE(failure(backup::reset_sync_tables(conn())).is<SyncError::Sql>());
    exec("ROLLBACK");
    // After the rollback the identity is in use again and not retired. The retirement and the
    // drops stand or fall together.
    EXPECT_TRUE(has_table("sync_state"));
    EXPECT_FALSE(ok(backup::is_retired(conn(), device(1).text())));
}

TEST_F(SyncIdentity, the_shared_before_mark_and_the_forgotten_relay_rows) {
    EXPECT_FALSE(ok(backup::shared_before_mark(conn())));
    ok(backup::mark_shared_before(conn(), std::nullopt));
    // Marking a second time must succeed and change nothing.
    ok(backup::mark_shared_before(conn(), std::nullopt));
    EXPECT_TRUE(ok(backup::shared_before_mark(conn())));
    // Without a device there is nothing to record, so the identity table is not even created.
    EXPECT_FALSE(has_table("backup_sync_identity"));

    ok(backup::mark_shared_before(conn(), std::string_view(device(3).text())));
    // Packs two flags into one number: the tens digit is relayRowForgotten and the units digit is
    // retired, so 10 means forgotten but not retired.
    EXPECT_EQ(integer("SELECT \"relayRowForgotten\" * 10 + \"retired\" FROM \"backup_sync_identity\" WHERE "
                      "\"deviceID\" = '" + device(3).text() + "'"),
              10);
    EXPECT_FALSE(ok(backup::is_retired(conn(), device(3).text())));
}

TEST_F(SyncIdentity, marking_upgrades_the_older_layout_keeping_retired_as_it_was) {
    // In the older layout the mark itself names the forgotten device, and the identity row for
    // that device says retired 1 and relayRowForgotten 0.
    exec("CREATE TABLE \"backup_shared_before\" (\"id\" INTEGER PRIMARY KEY, \"forgottenDevice\" TEXT);"
         "INSERT INTO \"backup_shared_before\" VALUES (0, '" + device(5).text() + "');"
         "CREATE TABLE \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, \"retired\" INTEGER NOT "
         "NULL DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0);"
         "INSERT INTO \"backup_sync_identity\" VALUES ('" + device(5).text() + "', 1, 0)");
    // No device is passed, so what changes in the identity table below comes from the old column
    // alone.
    ok(backup::mark_shared_before(conn(), std::nullopt));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pragma_table_info('backup_shared_before') WHERE \"name\" = "
                      "'forgottenDevice'"),
              0);
    // 11 means both flags are set: relayRowForgotten was carried over from the old column, and
    // retired kept its 1. The query has no WHERE because there is just this one device.
    EXPECT_EQ(integer("SELECT \"relayRowForgotten\" * 10 + \"retired\" FROM \"backup_sync_identity\""), 11);
    EXPECT_TRUE(ok(backup::shared_before_mark(conn())));
}

}  // namespace
}  // namespace quorvane_sync::testing
