#include "quorvane_storage/deferred_log_sync.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "file_counts.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::scalar;

// The commits of the scope run at NORMAL, and the connection's own setting
// comes back after it, a move handing the duty on; a file not in
// write-ahead mode, a connection inside a transaction or already below FULL
// is left as it is.
TEST(DeferredLogSync, defers_the_log_sync_for_its_scope_only) {
    struct Case {
        const char* name;
        bool in_memory;
        const char* own;
        bool in_transaction;
        bool changes;
    };
    testing::TempDir dir;
    int n = 0;
    for (const Case& c :
         {Case{"full", false, "2", false, true}, Case{"extra", false, "3", false, true},
          Case{"normal already", false, "1", false, false}, Case{"off", false, "0", false, false},
          Case{"in a transaction", false, "2", true, false},
          Case{"not a log", true, "2", false, false}}) {
        SCOPED_TRACE(c.name);
        auto conn = c.in_memory
                        ? testing::memory_notebook()
                        : testing::open_prepared(dir.file("n" + std::to_string(n++) + ".db"));
        exec(conn, std::string("PRAGMA synchronous = ") + c.own);
        if (c.in_transaction) exec(conn, "BEGIN");
        {
            auto opened = DeferredLogSync::open(conn);
            ASSERT_TRUE(opened) << opened.error().to_string();
            DeferredLogSync moved = std::move(*opened);
            EXPECT_EQ(moved.changed(), c.changes);
            EXPECT_EQ(scalar(conn, "PRAGMA synchronous"), c.changes ? "1" : c.own);
            EXPECT_TRUE(moved.sync_now() || c.in_transaction);
        }
        EXPECT_EQ(scalar(conn, "PRAGMA synchronous"), c.own);
        if (c.in_transaction) exec(conn, "COMMIT");
    }
}

// Inside the scope a commit leaves the log unsynced until `sync_now`; after
// it every commit syncs the log again. A write that failed inside the scope
// leaves the setting put back all the same, and the connection's prepared
// statements are not prepared again.
TEST(DeferredLogSync,
     leaves_the_log_unsynced_until_asked_and_puts_the_setting_back_after_a_failure) {
    testing::FileCounts counts;
    ASSERT_TRUE(counts.registered());
    testing::TempDir dir;
    auto conn = testing::open_prepared(dir.file("n.db"));
    exec(conn, "CREATE TABLE t (x INTEGER PRIMARY KEY)");
    auto count = Statement::prepare(conn, "SELECT count(*) FROM t");
    ASSERT_TRUE(count && count->step());
    count->reset();
    {
        auto scope = DeferredLogSync::open(conn);
        ASSERT_TRUE(scope && scope->changed());
        const int before = counts.log_syncs();
        exec(conn, "INSERT INTO t VALUES (1)");
        exec(conn, "INSERT INTO t VALUES (2)");
        EXPECT_EQ(counts.log_syncs(), before);
        EXPECT_TRUE(counts.log_unsynced());
        ASSERT_TRUE(scope->sync_now());
        EXPECT_FALSE(counts.log_unsynced());
        EXPECT_EQ(counts.log_syncs(), before + 1);
        EXPECT_FALSE(conn.execute_batch("BEGIN; INSERT INTO t VALUES (1)"));
        EXPECT_FALSE(scope->sync_now());  // inside the failed write's transaction
        exec(conn, "ROLLBACK");
    }
    EXPECT_EQ(scalar(conn, "PRAGMA synchronous"), "2");
    exec(conn, "INSERT INTO t VALUES (3)");
    EXPECT_FALSE(counts.log_unsynced());
    EXPECT_EQ(scalar(conn, "SELECT group_concat(x) FROM t"), "1,2,3");
    ASSERT_TRUE(count->step());
    EXPECT_EQ(sqlite3_stmt_status(count->handle(), SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

// A scope that changed the setting is counted open while it lives and moves
// the count as it opens and as it ends, once however often it was moved; an
// uncounted one, or one that changed nothing, leaves both alone. Either kind
// leaves its commits unsynced.
TEST(DeferredLogSync, counts_the_scopes_a_hand_over_must_sync_for) {
    struct Case {
        const char* name;
        bool uncounted;
        const char* own;
        bool counted;
    };
    testing::FileCounts counts;
    ASSERT_TRUE(counts.registered());
    testing::TempDir dir;
    int n = 0;
    for (const Case& c : {Case{"counted", false, "2", true}, Case{"uncounted", true, "2", false},
                          Case{"counted, normal already", false, "1", false},
                          Case{"uncounted, normal already", true, "1", false}}) {
        SCOPED_TRACE(c.name);
        auto conn = testing::open_prepared(dir.file("c" + std::to_string(n++) + ".db"));
        exec(conn, std::string("PRAGMA synchronous = ") + c.own);
        exec(conn, "CREATE TABLE t (x INTEGER PRIMARY KEY)");
        const DeferredScopes before = deferred_scopes();
        {
            auto opened = c.uncounted ? DeferredLogSync::open_uncounted(conn) : DeferredLogSync::open(conn);
            ASSERT_TRUE(opened) << opened.error().to_string();
            DeferredLogSync moved = std::move(*opened);
            const DeferredScopes inside = deferred_scopes();
            EXPECT_EQ(inside.open, before.open + (c.counted ? 1 : 0));
            EXPECT_EQ(inside.moves, before.moves + (c.counted ? 1 : 0));
            exec(conn, "INSERT INTO t VALUES (1)");
            EXPECT_TRUE(counts.log_unsynced());
        }
        const DeferredScopes after = deferred_scopes();
        EXPECT_EQ(after.open, before.open);
        EXPECT_EQ(after.moves, before.moves + (c.counted ? 2 : 0));
        ASSERT_TRUE(sync_log(conn));
    }
}

}  // namespace
}  // namespace quorvane_storage
