// A writer's log goes down in a few large writes, and nothing a commit made
// is missing from the log file once the commit returns: the file and its log
// copied then, as a killed process leaves them, open with the commit in
// them, whatever the commit's shape. A transaction rolled back after
// spilling frames hands them down before another writer writes where they
// lay; a log write the disk refuses fails the commit, which stores nothing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "file_counts.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::scalar;

constexpr int kBlobBytes = 3000;  // about a page a row

// A writer whose commits stay in its log (no checkpoint) and run at NORMAL,
// so no sync hands the log's bytes down on the way.
Connection log_writer(const std::string& path, int cache_pages = 2000) {
    auto conn = Connection::open(path);
    EXPECT_TRUE(conn) << conn.error().to_string();
    exec(*conn, "PRAGMA journal_mode = WAL");
    exec(*conn, "PRAGMA synchronous = NORMAL");
    exec(*conn, "PRAGMA wal_autocheckpoint = 0");
    exec(*conn, "PRAGMA cache_size = " + std::to_string(cache_pages));
    return std::move(*conn);
}

std::string insert_rows(int first, int count) {
    return "WITH RECURSIVE n(x) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT x + 1 FROM n WHERE x < " +
           std::to_string(first + count - 1) + ") INSERT INTO t SELECT x, randomblob(" + std::to_string(kBlobBytes) +
           ") FROM n";
}

// The rows as a short text that tells any two contents apart.
constexpr const char* kDigest =
    "SELECT count(*) || ':' || coalesce(group_concat(a || hex(substr(b, 1, 8)) || hex(substr(b, -8)), ','), '') "
    "FROM (SELECT a, b FROM t ORDER BY a)";

// The file and its log as a process killed now leaves them, opened apart by
// the plain file system (which rebuilds the log's index from the log, as far
// as its frames' checksums hold): its integrity check and its rows.
std::string copy_as_killed(const std::string& path, const std::string& copy) {
    namespace fs = std::filesystem;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    fs::copy_file(path + "-wal", copy + "-wal", fs::copy_options::overwrite_existing);
    fs::remove(copy + "-shm");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
        sqlite3_close(db);
        return "the copy did not open";
    }
    std::string out;
    for (const char* sql : {"PRAGMA integrity_check", kDigest}) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        } else {
            out += std::string("error: ") + sqlite3_errmsg(db);
        }
        out += '|';
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

std::string as_copied(Connection& conn) { return "ok|" + scalar(conn, kDigest) + "|"; }

// Each commit is whole in the copy: one frame, a run longer than is held at
// once, and transactions that spilled frames and rewrote them in place
// (whose commit redoes the checksums of the frames after the first rewrite),
// one of them so small that it reads its pages back while their frames are
// still held.
TEST(GatheredLog, every_commit_is_in_the_log_file_as_it_returns) {
    struct Case {
        const char* name;
        int rows;
        int cache_pages;
        int rewrites;  // times the transaction's rows are written again before it commits
    };
    testing::TempDir dir;
    for (const Case& c : {Case{"one row", 1, 2000, 0}, Case{"many pages", 300, 2000, 0},
                          Case{"spilled and rewritten", 300, 10, 2}, Case{"read back while held", 20, 10, 6}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".db");
        auto conn = log_writer(path, c.cache_pages);
        exec(conn, "CREATE TABLE t (a INTEGER PRIMARY KEY, b BLOB)");
        for (int commit = 0; commit < 3; ++commit) {
            const int first = commit * c.rows + 1;
            exec(conn, "BEGIN");
            exec(conn, insert_rows(first, c.rows));
            for (int again = 0; again < c.rewrites; ++again) {
                exec(conn, "UPDATE t SET b = randomblob(" + std::to_string(kBlobBytes) + ") WHERE a >= " +
                               std::to_string(first));
            }
            exec(conn, "COMMIT");
            EXPECT_EQ(copy_as_killed(path, dir.file("copy.db")), as_copied(conn)) << "after commit " << commit;
        }
    }
}

// A writer that spilled frames and rolled back leaves them where a second
// writer then commits; the first writer's next read must not bring them back
// over the second's frames. The log starts empty (all of it copied back), so
// that the rollback reads nothing of it on the way.
TEST(GatheredLog, frames_rolled_back_go_down_before_another_writer_writes_where_they_lay) {
    testing::TempDir dir;
    const std::string path = dir.file("n.db");
    auto first = log_writer(path, 10);
    exec(first, "CREATE TABLE t (a INTEGER PRIMARY KEY, b BLOB)");
    exec(first, "PRAGMA wal_checkpoint(TRUNCATE)");
    auto second = log_writer(path);
    exec(first, "BEGIN");
    exec(first, insert_rows(1, 200));
    exec(first, "ROLLBACK");
    exec(second, insert_rows(1, 200));
    const std::string written = scalar(second, kDigest);
    EXPECT_EQ(scalar(first, kDigest), written);
    EXPECT_EQ(scalar(second, kDigest), written);
    EXPECT_EQ(copy_as_killed(path, dir.file("copy.db")), "ok|" + written + "|");
}

// Refused on the way down, whether at the commit's own write (a commit held
// whole) or at a write before it: the commit fails and stores nothing, and
// the next commit goes in.
TEST(GatheredLog, a_log_write_the_disk_refuses_fails_the_commit_and_stores_nothing) {
    struct Case {
        const char* name;
        int rows;
    };
    testing::FileCounts counts;
    ASSERT_TRUE(counts.registered());
    testing::TempDir dir;
    for (const Case& c : {Case{"held whole", 1}, Case{"handed down in parts", 300}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".db");
        auto conn = log_writer(path);
        exec(conn, "CREATE TABLE t (a INTEGER PRIMARY KEY, b BLOB)");
        exec(conn, insert_rows(1, 20));
        const std::string before = scalar(conn, kDigest);
        counts.fail_log_writes(true);
        EXPECT_FALSE(conn.execute_batch(insert_rows(100, c.rows)));
        counts.fail_log_writes(false);
        EXPECT_EQ(scalar(conn, kDigest), before);
        exec(conn, insert_rows(1000, c.rows));
        EXPECT_NE(scalar(conn, kDigest), before);
        EXPECT_EQ(copy_as_killed(path, dir.file("copy.db")), as_copied(conn));
    }
}

// A commit of some 300 frames reaches the file system below in a dozen
// writes, where SQLite makes two a frame.
TEST(GatheredLog, a_commit_of_many_frames_goes_down_in_a_few_writes) {
    testing::FileCounts counts;
    ASSERT_TRUE(counts.registered());
    testing::TempDir dir;
    const std::string path = dir.file("n.db");
    auto conn = log_writer(path);
    exec(conn, "CREATE TABLE t (a INTEGER PRIMARY KEY, b BLOB)");
    const auto log_before = std::filesystem::file_size(path + "-wal");
    const int writes_before = counts.log_writes();
    exec(conn, insert_rows(1, 300));
    const auto frames = static_cast<int>((std::filesystem::file_size(path + "-wal") - log_before) / (4096 + 24));
    const int writes = counts.log_writes() - writes_before;
    EXPECT_GE(frames, 300);
    EXPECT_LE(writes, frames / 30 + 2) << frames << " frames";
}

}  // namespace
}  // namespace quorvane_storage
