/*
 * Checks how the sync tables are made, recognised and brought up to date, reading the results from
 * SQLite's own catalogue. The fixture installs nothing: each test sets up its starting layout,
 * either with `create` or with hand-written SQL that stands for an older or partial one. The
 * upgrade tests then run the upgrade, look at the columns and rows, and in two cases run it again
 * to see that the layout stays as it is.
 */
#include "quorvane_sync/store/schema.hpp"

#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace schema = store::schema;

class SyncSchema : public NotebookFile {
protected:
    std::string stored_sql(const std::string& name) {
        auto v = value("SELECT \"sql\" FROM sqlite_master WHERE \"name\" = '" + name + "'");
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string("<none>");
    }
    // All the sync statements joined into one text. Adding a column changes the stored statement
    // of its table, so equal texts before and after a call mean that it altered no table.
    std::string layout() {
        auto v = value("SELECT group_concat(\"sql\", ';') FROM sqlite_master WHERE \"name\" LIKE 'sync_%'");
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
    }
};

TEST_F(SyncSchema, create_installs_the_core_tables_with_their_exact_statements) {
    EXPECT_FALSE(ok(schema::is_installed(conn())));
    ok(schema::create(conn()));
    EXPECT_TRUE(ok(schema::is_installed(conn())));
    // These two are not part of the core layout, so `create` must leave them out and
    // `is_installed` must not wait for them.
    EXPECT_FALSE(ok(schema::table_exists(conn(), "sync_text_held")));
    EXPECT_FALSE(ok(schema::table_exists(conn(), "sync_join_kept")));
    EXPECT_TRUE(ok(schema::table_exists(conn(), "sync_keyset")));
    // The index is no table.
    EXPECT_FALSE(ok(schema::table_exists(conn(), "sync_outbox_on_seq")));

    // Compared as whole texts: a changed default, column order or even a space fails here, not
    // only a missing column.
    const std::pair<const char*, const char*> written[] = {
        {"sync_state",
         "CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"deviceID\" TEXT NOT NULL, "
         "\"hlc\" BLOB NOT NULL, \"cursor\" TEXT NOT NULL DEFAULT '', \"generation\" INTEGER NOT NULL DEFAULT 0, "
         "\"watermark\" INTEGER NOT NULL DEFAULT 0, \"relayDevice\" TEXT, \"pushedDeleteHead\" INTEGER NOT NULL "
         "DEFAULT 0, \"sealedGeneration\" INTEGER, \"cursorOp\" BLOB, \"mergedBackAt\" INTEGER, "
         "\"pushedHead\" INTEGER NOT NULL DEFAULT 0, \"joining\" INTEGER NOT NULL DEFAULT 0)"},
        {"sync_record_meta",
         "CREATE TABLE \"sync_record_meta\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"createdMS\" INTEGER NOT NULL, \"deletedStamp\" BLOB, \"versions\" BLOB NOT NULL, "
         "\"carriedAtWatermark\" INTEGER, \"carriedAtMS\" INTEGER, PRIMARY KEY (\"docType\", \"recordID\"))"},
        {"sync_outbox",
         "CREATE TABLE \"sync_outbox\" (\"seq\" INTEGER PRIMARY KEY, \"opID\" BLOB NOT NULL UNIQUE, "
         "\"body\" BLOB NOT NULL, \"enqueuedAt\" TEXT NOT NULL)"},
        {"sync_conflict",
         "CREATE TABLE \"sync_conflict\" (\"copyID\" TEXT PRIMARY KEY, \"originalID\" TEXT NOT NULL, "
         "\"createdHLC\" BLOB NOT NULL, \"reason\" TEXT NOT NULL DEFAULT 'text', \"text\" TEXT NOT NULL DEFAULT '')"},
        {"sync_keyset",
         "CREATE TABLE \"sync_keyset\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"generation\" INTEGER "
         "NOT NULL, \"body\" BLOB NOT NULL, \"updatedAt\" TEXT NOT NULL)"},
        {"sync_outbox_on_seq", "CREATE INDEX \"sync_outbox_on_seq\" ON \"sync_outbox\"(\"seq\")"},
    };
    for (const auto& [name, sql] : written) EXPECT_EQ(stored_sql(name), sql) << name;
}

TEST_F(SyncSchema, four_of_the_five_tables_are_not_installed) {
    ok(schema::create(conn()));
    exec("DROP TABLE \"sync_keyset\"");
    EXPECT_FALSE(ok(schema::is_installed(conn())));
    // A view under the missing name does not count either.
    exec("CREATE VIEW \"sync_keyset\" AS SELECT 1");
    // The catalogue lists views and tables together, so a check by name alone would take this view
    // for the missing table.
    EXPECT_FALSE(ok(schema::is_installed(conn())));
}

TEST_F(SyncSchema, create_over_an_existing_table_fails_at_once_and_creates_nothing_more) {
    exec("CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY)");
    const auto error = failure(schema::create(conn()));
    EXPECT_TRUE(error.is<SyncError::Sql>()) << error.debug();
    // The 1 is the table made by hand above; no other sync table or index may be left behind by
    // the failed call.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_master WHERE \"name\" LIKE 'sync_%'"), 1);
}

TEST_F(SyncSchema, an_old_sync_state_gains_its_columns_with_their_defaults_once) {
    // The older layout has 7 columns, against 13 in the one `create` makes. The row is inserted
    // before the upgrade because what counts is the value an existing row gets in each new column.
    exec("CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"deviceID\" TEXT NOT NULL, "
         "\"hlc\" BLOB NOT NULL, \"cursor\" TEXT NOT NULL DEFAULT '', \"generation\" INTEGER NOT NULL DEFAULT 0, "
         "\"watermark\" INTEGER NOT NULL DEFAULT 0, \"relayDevice\" TEXT);"
         "INSERT INTO \"sync_state\" (\"id\",\"deviceID\",\"hlc\") VALUES (0, 'D', x'0000000000000000')");
    ok(schema::upgrade_sync_state(conn()));
    EXPECT_EQ(integer("SELECT \"pushedDeleteHead\" FROM \"sync_state\""), 0);
    EXPECT_EQ(integer("SELECT \"pushedHead\" FROM \"sync_state\""), 0);
    EXPECT_EQ(integer("SELECT \"joining\" FROM \"sync_state\""), 0) << "a device of an older layout joined already";
    // The expression is 1 only if all three columns are NULL, so one check covers the columns that
    // have no default.
    EXPECT_EQ(integer("SELECT \"sealedGeneration\" IS NULL AND \"cursorOp\" IS NULL AND \"mergedBackAt\" IS NULL "
                      "FROM \"sync_state\""),
              1);
    const auto upgraded = layout();
    // Upgrades can run on a layout that is already current: the second run must find nothing to
    // add and not fail on a duplicate column.
    ok(schema::upgrade_sync_state(conn()));
    ok(schema::upgrade_sync_record_meta(conn()));  // no such table: nothing
    EXPECT_EQ(layout(), upgraded);
}

TEST_F(SyncSchema, only_the_missing_columns_are_added) {
    // Starts with 4 columns, numbered 0 to 3, three of which an upgrade would otherwise add. The
    // missing ones follow as 4, 5 and 6 in the order they have at the end of the full layout,
    // making 7. Columns that are absent here but were in the oldest layout, such as the cursor,
    // are not added.
    exec("CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"pushedDeleteHead\" INTEGER NOT NULL DEFAULT 0, "
         "\"sealedGeneration\" INTEGER, \"cursorOp\" BLOB)");
    ok(schema::upgrade_sync_state(conn()));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pragma_table_info('sync_state')"), 7);
    EXPECT_EQ(integer("SELECT \"cid\" FROM pragma_table_info('sync_state') WHERE \"name\" = 'mergedBackAt'"), 4);
    EXPECT_EQ(integer("SELECT \"cid\" FROM pragma_table_info('sync_state') WHERE \"name\" = 'pushedHead'"), 5);
    EXPECT_EQ(integer("SELECT \"cid\" FROM pragma_table_info('sync_state') WHERE \"name\" = 'joining'"), 6);
}

TEST_F(SyncSchema, an_old_record_meta_gains_carried_ms_and_keeps_its_watermarks) {
    // Row A was carried at watermark 7 and row B never was. Both get NULL in the new column, as no
    // time can be worked out from a watermark, and A keeps its 7.
    exec("CREATE TABLE \"sync_record_meta\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"createdMS\" INTEGER NOT NULL, \"deletedStamp\" BLOB, \"versions\" BLOB NOT NULL, "
         "\"carriedAtWatermark\" INTEGER, PRIMARY KEY (\"docType\", \"recordID\"));"
         "INSERT INTO \"sync_record_meta\" VALUES (1, 'A', 5, NULL, x'0200', 7), (2, 'B', 6, NULL, x'0200', NULL)");
    ok(schema::upgrade_sync_record_meta(conn()));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NULL"), 2);
    EXPECT_EQ(integer("SELECT \"carriedAtWatermark\" FROM \"sync_record_meta\" WHERE \"recordID\" = 'A'"), 7);
    const auto upgraded = layout();
    ok(schema::upgrade_sync_record_meta(conn()));
    EXPECT_EQ(layout(), upgraded);
}

// An upgrade only changes tables that are there. With none it succeeds, and it must not make any,
// or a notebook without sync would start to look partly installed.
TEST_F(SyncSchema, upgrades_without_sync_tables_change_nothing) {
    ok(schema::upgrade_sync_state(conn()));
    ok(schema::upgrade_sync_record_meta(conn()));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_master WHERE \"name\" LIKE 'sync_%'"), 0);
}

}  // namespace
}  // namespace quorvane_sync::testing
