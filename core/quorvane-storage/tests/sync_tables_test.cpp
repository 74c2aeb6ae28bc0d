#include "quorvane_storage/sync/tables.hpp"

#include "notebook_fixture.hpp"
#include "quorvane_storage/sync/meta_rows.hpp"
#include "quorvane_storage/sync/outbox_rows.hpp"

namespace quorvane_storage::testing {
namespace {

class SyncTables : public Notebook {};

TEST_F(SyncTables, only_the_core_tables_are_counted) {
    EXPECT_EQ(ok(sync_tables::core_present(conn())), 0);
    // Neither a view under a core name nor another sync table counts.
    exec("CREATE VIEW \"sync_outbox\" AS SELECT 1; CREATE TABLE \"sync_other\" (x)");
    EXPECT_EQ(ok(sync_tables::core_present(conn())), 0);
    exec("CREATE TABLE \"sync_state\" (x); CREATE TABLE \"sync_keyset\" (x)");
    EXPECT_EQ(ok(sync_tables::core_present(conn())), 2);
    exec("DROP VIEW \"sync_outbox\"; CREATE TABLE \"sync_outbox\" (x); CREATE TABLE \"sync_record_meta\" (x); "
         "CREATE TABLE \"sync_conflict\" (x)");
    EXPECT_EQ(ok(sync_tables::core_present(conn())), sync_tables::CORE_TABLES);
}

// The rows every synced write reads and writes run through statements the
// connection keeps; they must follow the tables when these are dropped and
// made again, as starting sync over does.
TEST_F(SyncTables, kept_statements_follow_tables_made_anew) {
    ok(sync_tables::create_core(conn()));
    EXPECT_FALSE(ok(sync_tables::table_exists(conn(), "sync_text_held")));
    ok(sync_held_rows::ensure(conn()));
    EXPECT_TRUE(ok(sync_tables::table_exists(conn(), "sync_text_held")));
    ok(sync_meta_rows::save(conn(), 1, "A", 5, std::nullopt, Bytes{1, 2}));
    EXPECT_EQ(ok(sync_meta_rows::read(conn(), 1, "A"))->versions, (Bytes{1, 2}));

    exec("DROP TABLE \"sync_text_held\"; DROP TABLE \"sync_state\"; DROP TABLE \"sync_record_meta\"; "
         "DROP TABLE \"sync_outbox\"; DROP TABLE \"sync_conflict\"; DROP TABLE \"sync_keyset\"");
    EXPECT_FALSE(ok(sync_tables::table_exists(conn(), "sync_text_held")));
    EXPECT_EQ(ok(sync_tables::core_present(conn())), 0);
    EXPECT_FALSE(sync_meta_rows::read(conn(), 1, "A"));  // no such table: an error, not an old row

    ok(sync_tables::create_core(conn()));
    EXPECT_FALSE(ok(sync_meta_rows::read(conn(), 1, "A")));
    ok(sync_meta_rows::save(conn(), 1, "A", 7, std::nullopt, Bytes{3}));
    const auto again = ok(sync_meta_rows::read(conn(), 1, "A"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->created, 7);
    EXPECT_EQ(again->versions, Bytes{3});
    ok(sync_held_rows::ensure(conn()));
    EXPECT_TRUE(ok(sync_tables::table_exists(conn(), "sync_text_held")));
}

}  // namespace
}  // namespace quorvane_storage::testing
