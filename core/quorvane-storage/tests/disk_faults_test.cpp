#include "quorvane_storage/disk_faults.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "file_counts.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

// Each fault is counted against the file whose connection met it, whichever
// road its answer took (a statement, a batch, a log sync); other answers
// and other files count nothing.
TEST(DiskFaults, a_fault_counts_against_the_file_that_answered_it) {
    testing::FileCounts files;
    ASSERT_TRUE(files.registered());
    testing::TempDir dir;
    const std::string junk = dir.file("junk.db");
    std::ofstream(junk, std::ios::binary) << std::string(8192, 'x');
    auto damaged = Connection::open(junk);
    ASSERT_TRUE(damaged);
    const std::string damaged_name = sqlite3_db_filename(damaged->handle(), "main");

    auto good = Connection::open(dir.file("good.db"));
    ASSERT_TRUE(good);
    const std::string good_name = sqlite3_db_filename(good->handle(), "main");
    testing::exec(*good, "PRAGMA journal_mode = WAL; CREATE TABLE t(n)");

    const auto moves = disk_faults::moves();
    EXPECT_FALSE(damaged->execute("SELECT count(*) FROM sqlite_master"));  // not a database
    EXPECT_FALSE(good->execute_batch("SELECT * FROM missing"));           // no fault of the disk
    files.fail_syncs(true);
    EXPECT_FALSE(good->execute_batch("INSERT INTO t VALUES (1)"));  // the commit's sync
    files.fail_syncs(false);

    EXPECT_EQ(disk_faults::counts(damaged_name).damaged, 1u);
    EXPECT_EQ(disk_faults::counts(damaged_name).disk, 0u);
    EXPECT_EQ(disk_faults::counts(good_name).damaged, 0u);
    EXPECT_EQ(disk_faults::counts(good_name).disk, 1u);
    EXPECT_EQ(disk_faults::moves(), moves + 2);
    EXPECT_EQ(disk_faults::fault_of(SQLITE_IOERR_NOMEM), std::nullopt);
}

}  // namespace
}  // namespace quorvane_storage
