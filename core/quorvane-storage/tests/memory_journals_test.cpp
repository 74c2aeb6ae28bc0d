#include "quorvane_storage/memory_journals.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::scalar;

// Temporary storage is kept in memory while the scope lives and comes back
// after it, a move handing the duty on; a connection already keeping it in
// memory, inside a transaction, or holding a temporary table (which a change
// would drop) is left as it is.
TEST(MemoryJournals, keeps_temporary_storage_in_memory_for_its_scope_only) {
    struct Case {
        const char* name;
        const char* own;
        const char* before;  // run before the scope opens
        bool changes;
    };
    for (const Case& c : {Case{"default", "0", "", true}, Case{"file", "1", "", true},
                          Case{"memory already", "2", "", false}, Case{"in a transaction", "0", "BEGIN", false},
                          Case{"a temporary table", "0", "CREATE TEMP TABLE kept (x)", false},
                          Case{"a temporary table gone again", "0", "CREATE TEMP TABLE gone (x); DROP TABLE gone", true}}) {
        SCOPED_TRACE(c.name);
        auto conn = testing::memory_notebook();
        exec(conn, std::string("PRAGMA temp_store = ") + c.own);
        if (*c.before) exec(conn, c.before);
        {
            auto opened = MemoryJournals::open(conn);
            ASSERT_TRUE(opened) << opened.error().to_string();
            const MemoryJournals moved = std::move(*opened);
            EXPECT_EQ(moved.changed(), c.changes);
            EXPECT_EQ(scalar(conn, "PRAGMA temp_store"), c.changes ? "2" : c.own);
        }
        EXPECT_EQ(scalar(conn, "PRAGMA temp_store"), c.own);
        if (std::string(c.before) == "BEGIN") exec(conn, "COMMIT");
        if (std::string(c.name) == "a temporary table") {
            EXPECT_EQ(scalar(conn, "SELECT count(*) FROM temp.kept"), "0");
        }
    }
}

// A scope opened and closed around every page of writes must not make the
// connection prepare its cached statements again: a connection that never
// opened its temporary database is changed without opening it.
TEST(MemoryJournals, leaves_the_prepared_statements_of_the_connection_as_they_are) {
    auto conn = testing::memory_notebook();
    auto stmt = Statement::prepare(conn, "SELECT count(*) FROM \"entry\"");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step());
    stmt->reset();
    for (int round = 0; round < 2; ++round) {
        auto opened = MemoryJournals::open(conn);
        ASSERT_TRUE(opened) << opened.error().to_string();
        EXPECT_TRUE(opened->changed());
    }
    ASSERT_TRUE(stmt->step());
    EXPECT_EQ(sqlite3_stmt_status(stmt->handle(), SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

}  // namespace
}  // namespace quorvane_storage
