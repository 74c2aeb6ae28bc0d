/*
 * Checks keep_out on a folder, a file and a missing path, by the marks left on disk and the lines
 * written to the diagnostic log. The fixture notes the log's length before each test, so logged
 * returns just what was written since then.
 */
#include "shell/services/backup_exclusion.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "diag/log.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::shell::backup_exclusion {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;

class BackupExclusion : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is the process's: its folder lives as long as the process.
        static quorvane::testing::TempFolder logs;
        // The first test to run installs the log and later ones in the process find it there,
        // which is why log_start cannot be taken as zero.
        if (!diag::installed()) {
            auto log = diag::Log::start(logs.path(), std::nullopt, {});
            ASSERT_TRUE(log);
            diag::install(std::move(log));
        }
        log_file = diag::installed()->folder() / "diagnostic.log";
        log_start = read_file(log_file).size();
    }
    std::string logged() { return read_file(log_file).substr(log_start); }
    std::string attribute(const fs::path& path) {
        char value[32] = {};
        const ssize_t n = ::getxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value);
        return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
    }

    quorvane::testing::TempFolder folder;
    fs::path log_file;
    std::size_t log_start = 0;
};

TEST_F(BackupExclusion, a_folder_gets_the_cache_tag_and_twice_is_harmless) {
    const fs::path spool = folder.path() / "spool";
    fs::create_directories(spool);
    keep_out(spool, "the dictation spool's folder");
    keep_out(spool, "the dictation spool's folder");
    const std::string tag = read_file(spool / "CACHEDIR.TAG");
    EXPECT_TRUE(tag.starts_with("Signature: 8a477f597d28d172789f06886806bc55\n")) << tag;
    EXPECT_EQ(std::distance(fs::directory_iterator(spool), fs::directory_iterator()),
              1);  // no .tmp left
    EXPECT_EQ(logged().find("not_kept_out"), std::string::npos);
}

TEST_F(BackupExclusion, a_file_gets_the_attribute) {
    const fs::path file = folder.path() / "history.sqlite";
    quorvane::testing::write_file(file, "x");
    keep_out(file, "a dictation history file");
    // The skip needs both signs, no attribute and a warning. An attribute missing without a
    // warning goes on and fails below.
    if (attribute(file) == "<none>" && logged().find("not_kept_out") != std::string::npos)
        GTEST_SKIP() << "this file system keeps no user attributes: " << logged();
    EXPECT_EQ(attribute(file), "false");
    keep_out(file, "a dictation history file");
    EXPECT_EQ(attribute(file), "false");
}

TEST_F(BackupExclusion, a_missing_path_only_warns_with_the_item) {
    keep_out(folder.path() / "gone", "the join stash's folder");
    const std::string written = logged();
    const auto at = written.find("WARN backup.not_kept_out ");
    ASSERT_NE(at, std::string::npos) << written;
    // Cut to this one record, so that both fields must stand in the same line as the event.
    const std::string line = written.substr(at, written.find('\n', at) - at);
    EXPECT_NE(line.find("item=\"the join stash's folder\""), std::string::npos) << line;
    EXPECT_NE(line.find("error="), std::string::npos) << line;
    // Marking must not create the path it was asked to mark.
    EXPECT_FALSE(fs::exists(folder.path() / "gone"));
}

}  // namespace
}  // namespace quorvane::shell::backup_exclusion
