/*
 * Checks the two parts of a write mark: own moves with writes through the asking connection,
 * others with commits by a second connection to the same file, and neither moves the other.
 */
#include "quorvane_storage/write_marks.hpp"

#include <gtest/gtest.h>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;

TEST(WriteMarks, a_mark_moves_with_every_write_of_either_connection_and_only_then) {
    testing::TempDir dir;
    Connection mine = testing::open_prepared(dir.file("quorvane.db"));
    Connection other = testing::open_prepared(dir.file("quorvane.db"));
    // Created before the first mark is taken, so this write is not mistaken for a later one.
    exec(mine, "CREATE TABLE marks_t(v INTEGER)");

    const auto first = write_marks::now(mine).value();
    exec(mine, "SELECT count(*) FROM marks_t");
    EXPECT_EQ(write_marks::now(mine).value(), first) << "a read moves nothing";

    exec(mine, "INSERT INTO marks_t VALUES(1)");
    const auto own = write_marks::now(mine).value();
    EXPECT_NE(own, first);
    EXPECT_EQ(own.others, first.others);

    exec(other, "INSERT INTO marks_t VALUES(2)");
    const auto theirs = write_marks::now(mine).value();
    EXPECT_EQ(theirs.own, own.own);
    EXPECT_NE(theirs.others, own.others) << "another connection's commit";
}

}  // namespace
}  // namespace quorvane_storage
