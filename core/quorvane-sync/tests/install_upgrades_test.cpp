/*
 * Runs the upgrades of the backup tables that happen when the sync engine is opened, by install or
 * by resume. The tests build the tables by hand in the layout they need, open the engine and read
 * the rows back. An install settles the list of carried deletions, while a resume leaves it as it
 * is; both move an older shared-before table to its newer layout. Absent tables stay absent,
 * except that the identity ledger is made when an older shared-before table has to be moved.
 */
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;

class InstallUpgrades : public NotebookFile {
protected:
    // Only the sync schema is created here, so a backup table exists in a test only if the test or
    // the engine makes it.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        session_ = std::make_shared<backup::SessionCell>();
    }
    bool has_table(const char* name) { return *quorvane_storage::sync_tables::table_exists(conn(), name); }
    // Leaves `deletedStamp` NULL and `gone` at its default 0, so a 1 read back later was set by
    // the install.
    void carry(int doc_type, const std::string& id) {
        exec("INSERT INTO \"backup_carried_deletion\" (\"docType\",\"recordID\") VALUES (" +
             std::to_string(doc_type) + ",'" + id + "')");
    }
    // "recordID:gone" of every row, in table order.
    std::vector<std::string> carried() {
        std::vector<std::string> rows;
        auto stmt = *quorvane_storage::Statement::prepare(
            conn(), "SELECT \"recordID\", \"gone\" FROM \"backup_carried_deletion\" ORDER BY \"rowid\"");
        while (*stmt.step()) rows.push_back(*stmt.row().text(0) + ":" + std::to_string(*stmt.row().integer(1)));
        return rows;
    }
    std::shared_ptr<backup::SessionCell> session_;
};

TEST_F(InstallUpgrades, without_their_tables_the_backup_upgrades_create_nothing) {
    ok(engine::Engine::install_with(conn(), device(1).text(), session_));
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_FALSE(has_table("backup_sync_identity"));
    EXPECT_FALSE(has_table("backup_carried_deletion"));
    EXPECT_FALSE(has_table("backup_shared_before"));
}

TEST_F(InstallUpgrades, an_install_drops_carried_deletions_of_records_that_are_back_and_marks_the_rest_gone) {
    exec("CREATE TABLE \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", \"recordID\"))");
    ASSERT_TRUE(quorvane_storage::repository::upsert(
        conn(), quorvane_storage::repository::Entry::make(rid(1).uuid(), "back", {})));
    exec("INSERT INTO \"category\" (\"id\",\"name\",\"shortcut\",\"colorHex\",\"about\",\"sortOrder\") VALUES ('" +
         rid(2).text() + "','Work','w','','',0)");
    // The row's id ends in an upper-case A and the carried one in a lower-case a, so matching by
    // plain text would miss that the note is back.
    ASSERT_TRUE(quorvane_storage::repository::upsert(
        conn(), quorvane_storage::repository::Entry::make(
                    *quorvane_storage::domain::Uuid::parse("00000000-0000-4000-8000-00000000000A"), "back", {})));
    carry(1, rid(1).text());                           // the note is here again
    carry(1, "00000000-0000-4000-8000-00000000000a");  // so is this one, its id in lower case
    carry(2, rid(2).text());                           // the category is here again
    carry(2, rid(1).text());                           // a note's id under the category kind
    carry(1, "not a uuid");
    carry(1, rid(3).text());                           // missing

    ok(engine::Engine::install_with(conn(), device(1).text(), session_));
    // Six rows go in and three come out. The first is the one carried under the category kind: a
    // note with the same id does not bring a category back. Text that is no UUID can match no
    // record, so it is kept and marked gone too.
    EXPECT_EQ(carried(), (std::vector<std::string>{rid(1).text() + ":1", "not a uuid:1", rid(3).text() + ":1"}));

    // A resume settles nothing.
    exec("UPDATE \"backup_carried_deletion\" SET \"gone\" = 0");
    // The remaining rows were just set back to 0, so any marking by the resume would make the sum
    // positive.
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_EQ(integer("SELECT SUM(\"gone\") FROM \"backup_carried_deletion\""), 0);
}

TEST_F(InstallUpgrades, the_older_shared_before_layout_moves_its_forgotten_devices_into_the_identity_ledger) {
    // Row 0 names device 5 in the older column. The ledger already has that device as retired, but
    // with its relay row not yet forgotten.
    exec("CREATE TABLE \"backup_shared_before\" (\"id\" INTEGER PRIMARY KEY, \"forgottenDevice\" TEXT);"
         "INSERT INTO \"backup_shared_before\" VALUES (0, '" + device(5).text() + "');"
         "CREATE TABLE \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, \"retired\" INTEGER NOT "
         "NULL DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0);"
         "INSERT INTO \"backup_sync_identity\" VALUES ('" + device(5).text() + "', 1, 0), ('" + device(6).text() +
         "', 0, 0)");
    ok(engine::Engine::install_with(conn(), device(1).text(), session_));
    // The column has to go while row 0 stays.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pragma_table_info('backup_shared_before') WHERE \"name\" = "
                      "'forgottenDevice'"),
              0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"backup_shared_before\" WHERE \"id\" = 0"), 1);
    // Two flags read as digits: 11 means the relay row is now forgotten and `retired` is still 1.
    // The old column did not name device 6, so its flag stays 0.
    EXPECT_EQ(integer("SELECT \"relayRowForgotten\" * 10 + \"retired\" FROM \"backup_sync_identity\" WHERE "
                      "\"deviceID\" = '" + device(5).text() + "'"),
              11);
    EXPECT_EQ(integer("SELECT \"relayRowForgotten\" FROM \"backup_sync_identity\" WHERE \"deviceID\" = '" +
                      device(6).text() + "'"),
              0);

    // The upgraded layout is left alone at the next opening; a NULL device
    // adds no row.
    exec("DROP TABLE \"backup_sync_identity\"; DROP TABLE \"backup_shared_before\";"
         "CREATE TABLE \"backup_shared_before\" (\"id\" INTEGER PRIMARY KEY, \"forgottenDevice\" TEXT);"
         "INSERT INTO \"backup_shared_before\" VALUES (0, NULL)");
    ok(engine::Engine::resume_with(conn(), session_));
    // The ledger was dropped above, so it can be counted only because the resume created it again.
    // The older table is down to its `id` column.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"backup_sync_identity\""), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pragma_table_info('backup_shared_before')"), 1);
}

}  // namespace
}  // namespace quorvane_sync::testing
