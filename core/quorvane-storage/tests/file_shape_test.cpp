/*
 * Checks file_shape::cut_short, which returns a message when a database file has lost bytes from
 * its end and nothing when it has no complaint. The first test builds a real database for each
 * case, trims it and may put a log beside it. The second gives it paths that hold no database at
 * all.
 */
#include "quorvane_storage/file_shape.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

namespace fs = std::filesystem;
using testing::exec;

TEST(FileShape, a_file_cut_inside_or_short_of_its_pages_is_said_and_a_log_beside_it_leaves_it_to_the_check) {
    struct Case {
        const char* name;
        std::uintmax_t cut;  // bytes taken off the end
        bool with_log;
        const char* said;    // a piece of the words, or none
    };
    // Taking 4096 bytes leaves a whole number of pages, so the remainder test cannot see that cut
    // and the message speaks of the pages instead.
    const Case cases[] = {
        {"whole", 0, false, nullptr},
        {"one byte", 1, false, "not a whole number of its 4096-byte pages"},
        {"96 bytes", 96, false, "not a whole number"},
        {"one page", 4096, false, "pages)"},
        {"one page, a log beside it", 4096, true, nullptr},
        {"one byte, a log beside it", 1, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path path = dir.file("quorvane.db");
        {
            Connection writer = testing::open_prepared(path.string());
            exec(writer, "CREATE TABLE ballast(x BLOB)");
            // Fifty blobs of 600 bytes come to 30,000 bytes, more than seven pages, so the file
            // still has pages left after losing one.
            exec(writer, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                         "INSERT INTO ballast SELECT randomblob(600) FROM n");
            // Moves everything from the log into the main file, so the size trimmed below is that
            // of the complete database.
            exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        ASSERT_FALSE(fs::exists(path.string() + "-wal"));
        fs::resize_file(path, fs::file_size(path) - c.cut);
        if (c.with_log) std::ofstream(path.string() + "-wal", std::ios::binary) << std::string(32, 'w');
        const auto said = file_shape::cut_short(path.string());
        if (c.said == nullptr) {
            EXPECT_FALSE(said) << *said;
        } else {
            ASSERT_TRUE(said);
            EXPECT_NE(said->find("the notebook file is cut short"), std::string::npos) << *said;
            EXPECT_NE(said->find(c.said), std::string::npos) << *said;
        }
    }
}

TEST(FileShape, what_is_no_notebook_file_is_left_to_sqlite) {
    testing::TempDir dir;
    const fs::path path = dir.file("quorvane.db");
    EXPECT_FALSE(file_shape::cut_short(path.string())) << "missing";
    std::ofstream(path, std::ios::binary).flush();
    EXPECT_FALSE(file_shape::cut_short(path.string())) << "empty";
    // 4097 bytes is one more than a page, so a check of the size alone would wrongly call this
    // file cut short.
    std::ofstream(path, std::ios::binary) << std::string(4097, 'x');
    EXPECT_FALSE(file_shape::cut_short(path.string())) << "not an SQLite file";
}

}  // namespace
}  // namespace quorvane_storage
