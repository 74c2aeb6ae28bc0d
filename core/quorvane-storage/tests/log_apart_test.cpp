/*
 * Leaves one commit unsynced in a file notebook's log, then checks that LogApart, opened beside
 * the connection, syncs it with a single log sync and that the row is still there.
 */
#include "quorvane_storage/log_apart.hpp"

#include <gtest/gtest.h>

#include "file_counts.hpp"
#include "quorvane_storage/deferred_log_sync.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::scalar;

TEST(LogApart, syncs_the_commits_the_connection_left_unsynced_and_is_none_without_a_log) {
    testing::FileCounts counts;
    ASSERT_TRUE(counts.registered());
    testing::TempDir dir;
    auto conn = testing::open_prepared(dir.file("n.db"));
    exec(conn, "CREATE TABLE t (x INTEGER PRIMARY KEY)");
    auto apart = LogApart::open(conn);
    ASSERT_TRUE(apart) << apart.error().to_string();
    ASSERT_TRUE(*apart);
    {
        // The insert commits while this scope is alive; the scope then ends before the log is
        // checked, so its end must not sync either.
        auto scope = DeferredLogSync::open(conn);
        ASSERT_TRUE(scope && scope->changed());
        exec(conn, "INSERT INTO t VALUES (1)");
    }
    EXPECT_TRUE(counts.log_unsynced());
    // Read after the scope has ended, so the one extra sync belongs to sync() alone.
    const int before = counts.log_syncs();
    ASSERT_TRUE((*apart)->sync());
    EXPECT_FALSE(counts.log_unsynced());
    EXPECT_EQ(counts.log_syncs(), before + 1);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM t"), "1");

    auto memory = testing::memory_notebook();
    auto none = LogApart::open(memory);
    ASSERT_TRUE(none);
    // Having no log is not an error: open succeeds and holds an empty value.
    EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace quorvane_storage
