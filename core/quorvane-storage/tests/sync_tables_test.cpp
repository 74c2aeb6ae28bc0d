#include "quorvane_storage/sync_tables.hpp"

#include "notebook_fixture.hpp"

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

}  // namespace
}  // namespace quorvane_storage::testing
