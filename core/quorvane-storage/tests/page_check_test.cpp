// The page check at open changes nothing it checks, and the check run beside
// the writer holds its commits until it answers, refusing them once it has
// found damage.
#include "quorvane_storage/page_check.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "quorvane_storage/setup.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

namespace fs = std::filesystem;
using testing::exec;

constexpr std::uintmax_t kPage = 4096;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void overwrite_page(const fs::path& path, std::uintmax_t page_from_end) {
    const auto size = fs::file_size(path);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(size - page_from_end * kPage));
    const std::string junk(kPage, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// A notebook of some 200 pages of ballast folded into the file, then notes
// written into its log only: the files as a process killed then leaves them
// (copied while the writer is still open, so nothing is checkpointed).
class CrashImage : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path live = dir.file("live.db");
    fs::path image = dir.file("quorvane.db");
    fs::path log = image.string() + "-wal";

    void SetUp() override {
        Connection writer = testing::open_prepared(live.string());
        exec(writer, "CREATE TABLE ballast(x BLOB)");
        exec(writer, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                     "INSERT INTO ballast SELECT randomblob(600) FROM n");
        exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
        exec(writer, "PRAGMA wal_autocheckpoint = 0");
        for (int i = 0; i < 20; ++i) exec(writer, "INSERT INTO ballast VALUES (randomblob(3000))");
        fs::copy_file(live, image);
        fs::copy_file(live.string() + "-wal", log);
        ASSERT_GT(fs::file_size(log), 10 * kPage);
    }
};

TEST_F(CrashImage, the_check_reads_through_a_log_left_by_a_crash_and_leaves_both_files_as_found) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged file" : "a whole file");
        if (damaged) overwrite_page(image, 8);
        const std::string file_before = bytes_of(image);
        const std::string log_before = bytes_of(log);
        {
            // The writer as it opens: no page read yet, so the check's
            // connection is the only one on the file, and the last to close.
            auto writer = Connection::open(image.string());
            ASSERT_TRUE(writer);
            auto checked = setup::check_pages(*writer);
            EXPECT_EQ(static_cast<bool>(checked), !damaged);
            if (!checked) {
                EXPECT_EQ(checked.error().sqlite_code(), SQLITE_CORRUPT);
            }
            (void)sqlite3_db_config(writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        ASSERT_TRUE(fs::exists(log)) << "the log was removed";
        EXPECT_TRUE(bytes_of(log) == log_before) << "the log changed";
        EXPECT_TRUE(bytes_of(image) == file_before) << "the file changed";
    }
}

TEST_F(CrashImage, beside_the_writer_a_finding_refuses_every_commit_and_a_whole_file_lets_them_through) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged file" : "a whole file");
        if (damaged) overwrite_page(image, 8);
        const std::string file_before = bytes_of(image);
        auto writer = Connection::open(image.string());
        ASSERT_TRUE(writer);
        ASSERT_TRUE(setup::configure(*writer));
        auto check = PageCheck::start(*writer);
        ASSERT_TRUE(check);
        check->hold_commits();
        // Made at once, before the check can have read the file through: a
        // commit that did not wait for the answer would land.
        auto saved = writer->execute("INSERT INTO ballast VALUES (zeroblob(10))");
        EXPECT_EQ(static_cast<bool>(check->wait()), !damaged);
        EXPECT_EQ(check->found_damage(), damaged);
        EXPECT_EQ(static_cast<bool>(saved), !damaged);
        if (damaged) {
            EXPECT_EQ(saved.error().sqlite_code(), SQLITE_CONSTRAINT_COMMITHOOK);
            EXPECT_FALSE(writer->execute("INSERT INTO ballast VALUES (zeroblob(10))")) << "a later commit";
        }
        check->end();
        writer = Connection::open(":memory:");  // the file's last connection closes
        EXPECT_EQ(bytes_of(image) == file_before, damaged);
        if (damaged) {
            EXPECT_TRUE(fs::exists(log)) << "the damaged file's log was folded in or removed";
        }
    }
    auto memory = Connection::open(":memory:");
    ASSERT_TRUE(memory);
    EXPECT_EQ(PageCheck::start(*memory), nullptr) << "no file, no check";
}

}  // namespace
}  // namespace quorvane_storage
