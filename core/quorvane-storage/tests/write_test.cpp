/*
 * Tests write(), which runs a caller's function inside a transaction and commits if it succeeds.
 * Each test then looks at three things: the result, the rows left in the tables, and whether the
 * connection is back in autocommit, which in SQLite means that no transaction is open. Failures
 * are provoked at each stage, namely at BEGIN, in the work, by an exception and at COMMIT. The
 * error must reach the caller in the caller's own type, through a constructor or a convert
 * function.
 */
#include "quorvane_storage/write.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using quorvane_support::fail;
using quorvane_support::Result;
using testing::exec;
using testing::scalar;

// A caller's own error type, built from a storage error as write() requires.
struct AppError {
    std::string what;
    // Stays 0 for an error the work raises itself; only one built from a storage error carries an
    // SQLite code.
    int code = 0;
    AppError(std::string w) : what(std::move(w)) {}
    AppError(const StorageError& e) : what(e.to_string()), code(e.sqlite_code()) {}
};

class WriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A database on disk, because the busy test opens a second connection to the same file.
        conn_ = testing::open_prepared(dir_.file("quorvane.db"));
        exec(conn_, "CREATE TABLE t(v INTEGER)");
    }
    std::string count() { return scalar(conn_, "SELECT count(*) FROM t"); }

    // Declared before the connection so that it is destroyed after it: the database is closed
    // before its directory goes away.
    testing::TempDir dir_;
    Connection conn_ = Connection::open_in_memory().value();
};

TEST_F(WriteTest, commits_the_work_and_returns_its_value) {
    auto result = write(conn_, [](Connection& c) -> Result<int, AppError> {
        if (auto r = c.execute("INSERT INTO t VALUES(1)"); !r) return fail(AppError(r.error()));
        return 7;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(count(), "1");
    EXPECT_TRUE(conn_.is_autocommit());
}

TEST_F(WriteTest, a_failing_work_returns_its_own_error_and_changes_nothing) {
    auto result = write(conn_, [](Connection& c) -> Result<void, AppError> {
        // The insert takes effect inside the transaction first, so a count of 0 afterwards proves
        // a rollback and not just that nothing ran.
        auto ignored = c.execute("INSERT INTO t VALUES(1)");
        (void)ignored;
        return fail(AppError(std::string("work refused")));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().what, "work refused");
    EXPECT_EQ(count(), "0");
    EXPECT_TRUE(conn_.is_autocommit());
}

TEST_F(WriteTest, a_work_that_ends_its_own_transaction_still_reports_its_error) {
    // ROLLBACK then has nothing to undo; its outcome must not replace the work's error.
    auto result = write(conn_, [](Connection& c) -> Result<void, AppError> {
        // The batch ends the transaction that write() opened, while the work itself is still
        // running.
        auto ignored = c.execute_batch("INSERT INTO t VALUES(1); ROLLBACK");
        (void)ignored;
        return fail(AppError(std::string("gave up")));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().what, "gave up");
    EXPECT_EQ(count(), "0");
}

TEST_F(WriteTest, a_fault_unwinding_through_the_work_rolls_back) {
    EXPECT_THROW(write(conn_,
                       [](Connection& c) -> Result<void, AppError> {
                           auto ignored = c.execute("INSERT INTO t VALUES(1)");
                           (void)ignored;
                           // An exception skips the normal return path, so the rollback has to
                           // happen during unwinding, and the exception must still reach the
                           // caller.
                           throw std::runtime_error("fault");
                       }),
                 std::runtime_error);
    EXPECT_TRUE(conn_.is_autocommit());
    EXPECT_EQ(count(), "0");
}

TEST_F(WriteTest, a_nested_write_fails_at_begin_without_running_the_work) {
    bool inner_ran = false;
    auto outer = write(conn_, [&](Connection& c) -> Result<void, AppError> {
        auto inner = write(c, [&](Connection&) -> Result<void, AppError> {
            inner_ran = true;
            return {};
        });
        // SQLite refuses a BEGIN inside an open transaction. The inner error is passed on as the
        // outer work's failure, so the outer write rolls back and its error carries SQLite's own
        // message.
        if (!inner) return fail(inner.error());
        return {};
    });
    ASSERT_FALSE(outer);
    EXPECT_FALSE(inner_ran);
    EXPECT_NE(outer.error().what.find("within a transaction"), std::string::npos) << outer.error().what;
    EXPECT_TRUE(conn_.is_autocommit());
}

TEST_F(WriteTest, a_failed_commit_returns_its_error_and_leaves_autocommit) {
    // A deferred foreign key that is still violated makes COMMIT fail while
    // the transaction stays open.
    exec(conn_,
         "CREATE TABLE parent(id INTEGER PRIMARY KEY); "
         "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    auto result = write(conn_, [](Connection& c) -> Result<void, AppError> {
        // No parent 42 exists, but a deferred key is checked only at COMMIT, so this insert
        // succeeds and the work reports success.
        if (auto r = c.execute("INSERT INTO child VALUES(42)"); !r) return fail(AppError(r.error()));
        if (auto r = c.execute("INSERT INTO t VALUES(1)"); !r) return fail(AppError(r.error()));
        return {};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, SQLITE_CONSTRAINT_FOREIGNKEY) << result.error().what;
    // A COMMIT refused this way does not end the transaction, so write() has to roll back itself.
    // The valid row in t is lost along with the child row.
    EXPECT_TRUE(conn_.is_autocommit());
    EXPECT_EQ(count(), "0");
    EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM child"), "0");
}

TEST_F(WriteTest, a_busy_database_fails_at_begin_before_the_work) {
    Connection other = testing::open_prepared(dir_.file("quorvane.db"));
    // The lock is held by this same thread, so waiting longer could never help; 10 ms keeps the
    // test short.
    sqlite3_busy_timeout(other.handle(), 10);
    // Takes the write lock at once. The other write can fail before its work only because it asks
    // for that lock at its own BEGIN.
    exec(conn_, "BEGIN IMMEDIATE");
    bool ran = false;
    auto result = write(other, [&](Connection&) -> Result<void, AppError> {
        ran = true;
        return {};
    });
    exec(conn_, "ROLLBACK");
    ASSERT_FALSE(result);
    // The low byte is the primary result code, so any extended form of busy matches as well.
    EXPECT_EQ(result.error().code & 0xff, SQLITE_BUSY);
    EXPECT_FALSE(ran);
}

// An error type that knows nothing of storage: the convert function is the
// only way a BEGIN or COMMIT failure reaches it.
struct Plain {
    std::string what;
};

TEST_F(WriteTest, convert_carries_begin_and_commit_failures_into_the_work_error) {
    exec(conn_,
         "CREATE TABLE parent(id INTEGER PRIMARY KEY); "
         "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    const auto convert = [](const StorageError& e) { return Plain{"storage: " + e.to_string()}; };
    struct Case {
        const char* name;
        bool nested;
        const char* expected;
    };
    const Case cases[] = {
        {"begin inside an open transaction", true, "within a transaction"},
        {"commit with a violated deferred key", false, "FOREIGN KEY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.nested) exec(conn_, "BEGIN");
        auto result = write(
            conn_,
            [](Connection& w) -> Result<void, Plain> {
                // This error has no "storage: " prefix, so the check below can tell a failure of
                // the insert from one that went through convert.
                if (auto r = w.execute("INSERT INTO child VALUES(42)"); !r) return fail(Plain{r.error().to_string()});
                return {};
            },
            convert);
        // In this case the test opened the transaction, and the failed write() leaves it open, so
        // the test must end it. In the commit case write() has already rolled back.
        if (c.nested) exec(conn_, "ROLLBACK");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().what.rfind("storage: ", 0), 0u) << result.error().what;
        EXPECT_NE(result.error().what.find(c.expected), std::string::npos) << result.error().what;
        EXPECT_TRUE(conn_.is_autocommit());
        EXPECT_EQ(scalar(conn_, "SELECT count(*) FROM child"), "0");
    }
}

}  // namespace
}  // namespace quorvane_storage
