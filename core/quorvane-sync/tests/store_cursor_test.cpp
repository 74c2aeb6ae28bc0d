/*
 * Checks the single identity row of sync_state: how it is installed, probed, loaded and changed. A
 * test gets a fresh notebook file, creates the sync tables, installs the row, and then either goes
 * through the cursor functions or damages the row with raw SQL before reading it back. Bad stored
 * values are met in three ways: probe returns Unreadable with the error, load and the delete-head
 * getter fail, and the optional marks read as none.
 */
#include "quorvane_sync/store/cursor.hpp"

#include <limits>

#include "quorvane_storage/write.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace cursor = store::cursor;
using quorvane_storage::Bytes;

// Creating the tables is left to the tests and not done in SetUp, so that a test can also start
// without them or with a layout of its own.
class SyncStateRow : public NotebookFile {
protected:
    void install_tables() { ok(store::schema::create(conn())); }
    cursor::CursorRow installed() {
        install_tables();
        return ok(cursor::install(conn(), uuid_text(7)));
    }
    std::string unreadable_text() {
        const auto probed = ok(cursor::probe(conn()));
        const auto* unreadable = probed.get_if<cursor::Probe::Unreadable>();
        // The marker contains none of the error texts looked for, so another probe outcome fails
        // the search and shows in the message.
        if (!unreadable) return "<not unreadable>";
        return unreadable->error.debug();
    }
};

// The outcomes appear in set-up order on one connection. Probe must read back the same state that
// install returned, so the defaults checked at the end hold for the stored row too.
TEST_F(SyncStateRow, probe_tells_no_tables_then_no_identity_then_the_installed_row) {
    EXPECT_TRUE(ok(cursor::probe(conn())).is<cursor::Probe::NoTables>());
    install_tables();
    EXPECT_TRUE(ok(cursor::probe(conn())).is<cursor::Probe::NoIdentity>());
    const auto state = ok(cursor::install(conn(), uuid_text(7)));
    const auto probed = ok(cursor::probe(conn()));
    const auto* found = probed.get_if<cursor::Probe::Installed>();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->state, state);
    EXPECT_EQ(state.device.text(), uuid_text(7));
    EXPECT_EQ(state.cursor, "");
    EXPECT_EQ(state.generation, 0);
    EXPECT_EQ(state.watermark, 0);
    EXPECT_EQ(state.clock, 0u);
    EXPECT_FALSE(state.relay_device);
}

TEST_F(SyncStateRow, damage_and_older_layouts_probe_as_unreadable_while_load_fails) {
    struct Case {
        const char* what;
        const char* setup;
        const char* shown;  // a part of the carried error
    };
    // Two cases separate length from type: 7 zero bytes are a blob of the wrong size, while
    // 'eight...' has 8 characters but is text and fails as an Sql error. The last three show that
    // probe also reads backup_account when that table exists.
    const Case cases[] = {
        {"a device id that is no UUID", "UPDATE \"sync_state\" SET \"deviceID\" = 'not-a-uuid'",
         "sync_state.deviceID is not a UUID"},
        {"a clock of 7 bytes", "UPDATE \"sync_state\" SET \"hlc\" = x'00000000000000'", "sync_state.hlc is not 8 bytes"},
        {"a clock stored as text", "UPDATE \"sync_state\" SET \"hlc\" = 'eight...'", "Sql("},
        {"a generation stored as text", "UPDATE \"sync_state\" SET \"generation\" = 'many'", "Sql("},
        {"a sync_state without relayDevice", "ALTER TABLE \"sync_state\" DROP COLUMN \"relayDevice\"", "no such column"},
        {"a backup_account without maskedEmail",
         "CREATE TABLE \"backup_account\" (\"id\" INTEGER PRIMARY KEY, \"account\" TEXT, \"boundBy\" TEXT, "
         "\"since\" TEXT, \"lastBackedUpMS\" INTEGER, \"provider\" TEXT)",
         "no such column"},
        {"a bound account that is no UUID",
         "CREATE TABLE \"backup_account\" (\"id\" INTEGER PRIMARY KEY, \"account\" TEXT, \"boundBy\" TEXT, "
         "\"since\" TEXT, \"lastBackedUpMS\" INTEGER, \"provider\" TEXT, \"maskedEmail\" TEXT);"
         "INSERT INTO \"backup_account\" VALUES (0, 'x', 'enrolled', '2026-01-01 00:00:00.000', NULL, 'apple', NULL)",
         "backup_account.account is not a UUID"},
        {"a bound-by word in another case",
         "CREATE TABLE \"backup_account\" (\"id\" INTEGER PRIMARY KEY, \"account\" TEXT, \"boundBy\" TEXT, "
         "\"since\" TEXT, \"lastBackedUpMS\" INTEGER, \"provider\" TEXT, \"maskedEmail\" TEXT);"
         "INSERT INTO \"backup_account\" VALUES (0, '00000000-0000-4000-8000-000000000001', 'Enrolled', "
         "'2026-01-01 00:00:00.000', NULL, 'apple', NULL)",
         "backup_account.boundBy is not recognised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SQLite rolls back table changes too, so the savepoint covers tables, row and damage.
        // Without it the next install would meet the row of the case before.
        exec("SAVEPOINT each_case");
        installed();
        exec(c.setup);
        EXPECT_NE(unreadable_text().find(c.shown), std::string::npos) << unreadable_text();
        // ROLLBACK TO leaves the savepoint open; RELEASE ends it, so savepoints do not nest from
        // case to case.
        exec("ROLLBACK TO each_case; RELEASE each_case");
    }
}

// Two core tables exist here, and NoTables would tell a caller that the file holds nothing of
// sync.
TEST_F(SyncStateRow, a_partial_set_of_core_tables_is_unreadable_not_missing) {
    exec("CREATE TABLE \"sync_state\" (x); CREATE TABLE \"sync_outbox\" (x)");
    EXPECT_NE(unreadable_text().find("the sync tables are incomplete"), std::string::npos);
}

TEST_F(SyncStateRow, load_names_a_device_id_that_is_no_uuid) {
    installed();
    exec("UPDATE \"sync_state\" SET \"deviceID\" = 'nope'");
    EXPECT_EQ(corrupt_text(failure(cursor::load(conn()))), "sync_state.deviceID is not a UUID");
}

TEST_F(SyncStateRow, install_refuses_a_second_identity_and_a_retired_one) {
    const auto first = installed();
    // The refusal does not depend on the id: device 8 is new here, but a row already holds an
    // identity, and it stays as it was.
    EXPECT_TRUE(failure(cursor::install(conn(), uuid_text(8))).is<SyncError::AlreadyInstalled>());
    EXPECT_EQ(ok(cursor::load(conn())), first);

    // With the row gone, AlreadyInstalled no longer applies. The same id 8 is now refused for its
    // retired mark of 1, and the count of 0 shows that the refused install wrote no row.
    exec("DELETE FROM \"sync_state\";"
         "CREATE TABLE \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, \"retired\" INTEGER NOT NULL "
         "DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0);"
         "INSERT INTO \"backup_sync_identity\" (\"deviceID\", \"retired\") VALUES ('" +
         uuid_text(8) + "', 1)");
    EXPECT_TRUE(failure(cursor::install(conn(), uuid_text(8))).is<SyncError::RetiredSyncIdentity>());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_state\""), 0);
}

TEST_F(SyncStateRow, the_clock_is_stored_big_endian) {
    installed();
    // For 1 the last of the 8 bytes is set; little-endian order would set the first. load must
    // turn the bytes back into 1.
    ok(cursor::save_clock(conn(), 1));
    EXPECT_EQ(value("SELECT \"hlc\" FROM \"sync_state\""), quorvane_storage::Value(Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ok(cursor::load(conn()))->clock, 1u);
}

// The tables exist but are empty, so the error is about the row and not the SQL. The calls run
// while the array is filled, before the loop looks at a result.
TEST_F(SyncStateRow, every_setter_without_a_row_is_not_installed) {
    install_tables();
    const std::pair<const char*, quorvane_support::Result<void, SyncError>> calls[] = {
        {"save_clock", cursor::save_clock(conn(), 5)},
        {"set_cursor", cursor::set_cursor(conn(), "c")},
        {"set_snapshot", cursor::set_snapshot(conn(), 1, 2)},
        {"set_cursor_op", cursor::set_cursor_op(conn(), std::nullopt)},
        {"clear_pushed_delete_head", cursor::clear_pushed_delete_head(conn())},
        {"raise_pushed_delete_head", cursor::raise_pushed_delete_head(conn(), 4)},
        {"set_sealed_generation", cursor::set_sealed_generation(conn(), 3)},
        {"set_merged_back_at", cursor::set_merged_back_at(conn(), 3)},
        {"set_relay_device", cursor::set_relay_device(conn(), "r")},
        {"clear_relay_device", cursor::clear_relay_device(conn())},
    };
    for (const auto& [name, result] : calls) {
        ASSERT_FALSE(result) << name;
        EXPECT_TRUE(result.error().is<SyncError::NotInstalled>()) << name << ": " << result.error().debug();
    }
    EXPECT_TRUE(failure(cursor::pushed_delete_head(conn())).is<SyncError::NotInstalled>());
    EXPECT_TRUE(failure(cursor::cursor_op(conn())).is<SyncError::NotInstalled>());
    // Settling the head is the one statement for which no row is no error.
    ok(cursor::settle_pushed_delete_head(conn(), 3));
}

// A CursorOp is an 8-byte number and a 16-byte id, 24 bytes together. A stored value of another
// length or type reads as none and is no error, unlike a bad delete head.
TEST_F(SyncStateRow, cursor_op_reads_only_twenty_four_bytes) {
    installed();
    std::array<std::uint8_t, 16> op_id{};
    op_id[15] = 9;
    const cursor::CursorOp op{0x0102030405060708, op_id};
    ok(cursor::set_cursor_op(conn(), op));
    EXPECT_EQ(ok(cursor::cursor_op(conn())), op);
    for (const char* stored : {"x'0102'", "NULL", "'text'", "x'000000000000000000000000000000000000000000000000ff'"}) {
        exec(std::string("UPDATE \"sync_state\" SET \"cursorOp\" = ") + stored);
        EXPECT_FALSE(ok(cursor::cursor_op(conn()))) << stored;
    }
    ok(cursor::set_cursor_op(conn(), std::nullopt));
    // value gives an empty Value for a stored NULL but nullopt for no row, so this also shows that
    // the row is still there.
    EXPECT_EQ(value("SELECT \"cursorOp\" FROM \"sync_state\""), quorvane_storage::Value{});
}

// An older layout let the head hold NULL or a negative value.
TEST_F(SyncStateRow, a_head_that_is_no_non_negative_integer_fails_its_getter_but_not_the_statements) {
    install_tables();
    // Rebuilt with a pushedDeleteHead that has no NOT NULL, so that the values below can be
    // stored.
    exec("DROP TABLE \"sync_state\";"
         "CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"deviceID\" TEXT NOT NULL, "
         "\"hlc\" BLOB NOT NULL, \"cursor\" TEXT NOT NULL DEFAULT '', \"generation\" INTEGER NOT NULL DEFAULT 0, "
         "\"watermark\" INTEGER NOT NULL DEFAULT 0, \"relayDevice\" TEXT, \"pushedDeleteHead\" INTEGER, "
         "\"sealedGeneration\" INTEGER, \"cursorOp\" BLOB, \"mergedBackAt\" INTEGER)");
    ok(cursor::install(conn(), uuid_text(7)));
    // An INTEGER column keeps 'seven' as text. A plain max() would not do for the raise: in SQLite
    // it gives NULL when one side is NULL, and it ranks text above 12.
    for (const char* stored : {"NULL", "-1", "'seven'"}) {
        SCOPED_TRACE(stored);
        const std::string set = std::string("UPDATE \"sync_state\" SET \"pushedDeleteHead\" = ") + stored;
        exec(set);
        EXPECT_EQ(corrupt_text(failure(cursor::pushed_delete_head(conn()))),
                  "sync_state.pushedDeleteHead is not a non-negative integer");
        ok(cursor::raise_pushed_delete_head(conn(), 12));
        EXPECT_EQ(ok(cursor::pushed_delete_head(conn())), 12u);
        // The raise has replaced the bad value with 12, so it is stored again for the settle.
        exec(set);
        ok(cursor::settle_pushed_delete_head(conn(), 0));
        EXPECT_EQ(ok(cursor::pushed_delete_head(conn())), 0u);
    }
}

// Raising keeps the larger value, 40 over 30. Settling at 39 is short of 40 and changes nothing,
// while the largest unsigned value clears the head to 0.
TEST_F(SyncStateRow, the_head_rises_to_the_larger_position_and_settles_once_read_back) {
    installed();
    ok(cursor::raise_pushed_delete_head(conn(), 40));
    ok(cursor::raise_pushed_delete_head(conn(), 30));
    EXPECT_EQ(ok(cursor::pushed_delete_head(conn())), 40u);
    ok(cursor::settle_pushed_delete_head(conn(), 39));
    EXPECT_EQ(ok(cursor::pushed_delete_head(conn())), 40u);
    // A position past the signed range settles it and is refused as a head.
    ok(cursor::settle_pushed_delete_head(conn(), std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(ok(cursor::pushed_delete_head(conn())), 0u);
    // 2^63 is one more than a signed 64-bit column can hold, so it is refused and the head stays
    // 0.
    EXPECT_TRUE(failure(cursor::raise_pushed_delete_head(conn(), std::uint64_t{1} << 63)).is<SyncError::Corrupt>());
    EXPECT_EQ(ok(cursor::pushed_delete_head(conn())), 0u);
}

// Both marks are none before a first write. Damaged ones, -5 and text, read the same way, so a
// caller cannot tell them from marks not yet set.
TEST_F(SyncStateRow, optional_marks_read_as_none_unless_non_negative) {
    installed();
    EXPECT_FALSE(ok(cursor::merged_back_at(conn())));
    EXPECT_FALSE(ok(cursor::sealed_generation(conn())));
    ok(cursor::set_merged_back_at(conn(), 1'700'000'000'000));
    ok(cursor::set_sealed_generation(conn(), 4));
    EXPECT_EQ(ok(cursor::merged_back_at(conn())), 1'700'000'000'000u);
    EXPECT_EQ(ok(cursor::sealed_generation(conn())), 4u);
    exec("UPDATE \"sync_state\" SET \"mergedBackAt\" = -5, \"sealedGeneration\" = 'x'");
    EXPECT_FALSE(ok(cursor::merged_back_at(conn())));
    EXPECT_FALSE(ok(cursor::sealed_generation(conn())));

    const auto refused = failure(cursor::set_merged_back_at(conn(), std::uint64_t{1} << 63));
    EXPECT_EQ(corrupt_text(refused), "the clock is past i64 ms");
    // Read by SQL, as the getter gives none for -5. The old value shows that the refused write
    // left the column alone.
    EXPECT_EQ(integer("SELECT \"mergedBackAt\" FROM \"sync_state\""), -5);
}

TEST_F(SyncStateRow, setters_write_their_columns) {
    installed();
    ok(cursor::set_cursor(conn(), "c-17"));
    ok(cursor::set_snapshot(conn(), 3, 99));
    ok(cursor::set_relay_device(conn(), "relay-1"));
    auto state = *ok(cursor::load(conn()));
    EXPECT_EQ(state.cursor, "c-17");
    EXPECT_EQ(state.generation, 3);
    EXPECT_EQ(state.watermark, 99);
    EXPECT_EQ(state.relay_device, "relay-1");
    ok(cursor::clear_relay_device(conn()));
    EXPECT_FALSE(ok(cursor::load(conn()))->relay_device);
}

// install and save_clock have to work inside a transaction the caller opened and must not commit
// it. The tables were made before BEGIN and survive the rollback, so probe answers NoIdentity and
// not NoTables.
TEST_F(SyncStateRow, nothing_stays_of_an_install_inside_a_rolled_back_savepoint) {
    install_tables();
    exec("BEGIN IMMEDIATE; SAVEPOINT inner");
    ok(cursor::install(conn(), uuid_text(7)));
    ok(cursor::save_clock(conn(), 44));
    exec("ROLLBACK TO inner; RELEASE inner; COMMIT");
    EXPECT_TRUE(ok(cursor::probe(conn())).is<cursor::Probe::NoIdentity>());
}

}  // namespace
}  // namespace quorvane_sync::testing
