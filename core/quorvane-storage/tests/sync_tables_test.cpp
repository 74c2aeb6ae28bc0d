#include "quorvane_storage/sync/tables.hpp"

#include <string>
#include <vector>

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

// Inside a transaction the answer comes from the connection's parsed schema;
// it must be the one a pass over the schema table gives, through the
// transaction's own creates, drops and rollbacks.
TEST_F(SyncTables, a_table_is_found_alike_inside_and_outside_a_transaction) {
    exec("CREATE TABLE \"t_kept\" (x); CREATE TABLE \"t_dropped\" (x); CREATE VIEW \"t_view\" AS SELECT 1; "
         "CREATE INDEX \"t_index\" ON \"t_kept\"(x); CREATE VIRTUAL TABLE \"t_text\" USING fts5(body)");
    const std::vector<std::string> names{"t_kept", "t_dropped", "t_view", "t_index", "t_text", "t_made", "t_gone",
                                         "T_KEPT", "sqlite_master", "sqlite_schema"};
    auto answers = [&] {
        std::vector<bool> out;
        for (const auto& name : names) out.push_back(ok(sync_tables::table_exists(conn(), name)));
        return out;
    };
    const auto before = answers();
    EXPECT_EQ(before, (std::vector<bool>{true, true, false, false, true, false, false, true, false, false}));

    exec("BEGIN");
    EXPECT_EQ(answers(), before);
    exec("SAVEPOINT s; CREATE TABLE \"t_made\" (x); DROP TABLE \"t_dropped\"");
    const auto changed = answers();
    EXPECT_EQ(changed, (std::vector<bool>{true, false, false, false, true, true, false, true, false, false}));
    exec("ROLLBACK TO s; RELEASE s");
    EXPECT_EQ(answers(), before);
    exec("CREATE TABLE \"t_made\" (x); DROP TABLE \"t_dropped\"; COMMIT");
    EXPECT_EQ(answers(), changed);
}

}  // namespace
}  // namespace quorvane_storage::testing
