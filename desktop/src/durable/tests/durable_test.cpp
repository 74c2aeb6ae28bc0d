#include "durable/durable.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "quorvane_support/faults.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/unprivileged.hpp"

namespace quorvane::durable {
namespace {

using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

TEST(Durable, the_sibling_replaces_the_last_extension) {
    EXPECT_EQ(sibling_of("/d/state.json"), "/d/state.tmp");
    EXPECT_EQ(sibling_of("/d/a.b.json"), "/d/a.b.tmp");
    EXPECT_EQ(sibling_of("/d/leaving-owed"), "/d/leaving-owed.tmp");
}

TEST(Durable, a_bare_name_is_replaced_in_the_working_folder) {
    TempFolder dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto replaced = replace_whole("state.json", "bare");
    std::filesystem::current_path(before);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(read_file(dir.path() / "state.json"), "bare");
}

TEST(Durable, replace_whole_creates_or_replaces_and_leaves_no_sibling) {
    TempFolder dir;
    const auto target = dir.path() / "state.json";
    ASSERT_TRUE(replace_whole(target, "first"));
    EXPECT_EQ(read_file(target), "first");

    // A stale sibling from a crash is truncated, not appended to.
    write_file(dir.path() / "state.tmp", "stale stale stale stale");
    ASSERT_TRUE(replace_whole(target, ""));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(read_file(target), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.tmp"));

    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Root writes into any folder: the replacement runs as a user without
// privileges, in a folder of its own whose write right it takes away.
TEST(Durable, an_unwritable_folder_fails_and_keeps_the_old_file) {
    quorvane::testing::UnprivilegedFolder folder;
    ASSERT_TRUE(folder.ready());
    const auto target = folder.path() / "state.json";
    const int status = quorvane::testing::run_unprivileged(folder.path(), [&] {
        ASSERT_TRUE(replace_whole(target, "old"));
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
        auto result = replace_whole(target, "new");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::errc::permission_denied);
        EXPECT_EQ(read_file(target), "old");
    });
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status)) << status;
    // The subject wrote the first file, as the unprivileged user.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "state.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (quorvane::testing::drops_privileges()) {
        EXPECT_EQ(st.st_uid, quorvane::testing::kUnprivilegedId);
    }
}

TEST(Durable, a_failed_rename_removes_the_sibling_and_keeps_the_target) {
    TempFolder dir;
    // A folder in the target's place cannot be renamed over by a file.
    const auto target = dir.path() / "state.json";
    std::filesystem::create_directory(target);
    write_file(target / "inside", "kept");
    ASSERT_FALSE(replace_whole(target, "new"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.tmp"));
    EXPECT_EQ(read_file(target / "inside"), "kept");
}

TEST(Durable, a_link_planted_in_the_siblings_place_is_refused_and_its_target_untouched) {
    TempFolder dir;
    const auto target = dir.path() / "state.json";
    const auto elsewhere = dir.path() / "elsewhere";
    write_file(target, "old");
    write_file(elsewhere, "kept");
    ::chmod(elsewhere.c_str(), 0644);
    std::filesystem::create_symlink(elsewhere, dir.path() / "state.tmp");
    ASSERT_FALSE(replace_whole(target, "new"));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(elsewhere), "kept");
    EXPECT_EQ(std::filesystem::status(elsewhere).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    EXPECT_EQ(read_file(target), "old");
}

TEST(Durable, replace_all_replaces_every_file_in_every_folder_and_leaves_no_sibling) {
    TempFolder dir;
    std::filesystem::create_directory(dir.path() / "ask");
    const std::vector<Replacement> files = {
        {dir.path() / "a.json", "first"},
        {dir.path() / "b.json", ""},
        {dir.path() / "ask" / "c.json", "third"},
    };
    write_file(files[0].path, "old a");
    // A stale sibling from a crash is truncated, not appended to.
    write_file(dir.path() / "b.tmp", "stale stale stale");
    ASSERT_TRUE(replace_all(files));
    for (const auto& file : files) {
        EXPECT_EQ(read_file(file.path), file.bytes);
        EXPECT_FALSE(std::filesystem::exists(sibling_of(file.path)));
        struct stat st {};
        ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(replace_all({}));
}

// The folder's sync failing after the rename: the next start reads the new
// file, so the write answers success (one file, and a batch).
TEST(Durable, a_folder_sync_failing_after_the_rename_answers_by_the_new_file) {
    namespace faults = quorvane_support::faults;
    struct Case {
        const char* name;
        std::uint64_t renamed_point;  // the points passed up to the folder's sync, counted from 1
        bool batch;
    };
    for (const Case& c : {Case{"one file", 4, false}, Case{"a batch", 3, true}}) {
        TempFolder dir;
        const auto target = dir.path() / "update-settings.json";
        write_file(target, "old");
        faults::arm(faults::Plan{std::nullopt, c.renamed_point, EIO, {}});
        const std::vector<Replacement> files = {{target, "new"}};
        const bool answered = c.batch ? replace_all(files).has_value() : replace_whole(target, "new").has_value();
        const auto passed = faults::passed();
        faults::disarm();
        EXPECT_EQ(passed, c.renamed_point) << c.name;
        EXPECT_TRUE(answered) << c.name;
        EXPECT_EQ(read_file(target), "new") << c.name;
        EXPECT_FALSE(std::filesystem::exists(sibling_of(target))) << c.name;
    }
}

// A failure partway: the files renamed keep their new content, the others
// their old, and no sibling is left either way.
TEST(Durable, replace_all_stopped_partway_keeps_the_rest_and_removes_every_sibling) {
    TempFolder dir;
    const std::vector<Replacement> files = {
        {dir.path() / "a.json", "new a"},
        {dir.path() / "b.json", "new b"},  // a folder: no file can be renamed over it
        {dir.path() / "c.json", "new c"},
    };
    write_file(files[0].path, "old a");
    std::filesystem::create_directory(files[1].path);
    write_file(files[2].path, "old c");
    ASSERT_FALSE(replace_all(files));
    EXPECT_EQ(read_file(files[0].path), "new a");
    EXPECT_TRUE(std::filesystem::is_directory(files[1].path));
    EXPECT_EQ(read_file(files[2].path), "old c");
    for (const auto& file : files) EXPECT_FALSE(std::filesystem::exists(sibling_of(file.path)));

    // A link planted in a sibling's place stops the batch before any rename.
    const auto elsewhere = dir.path() / "elsewhere";
    write_file(elsewhere, "kept");
    std::filesystem::create_symlink(elsewhere, sibling_of(files[2].path));
    ASSERT_FALSE(replace_all(std::vector<Replacement>{{files[0].path, "newer a"}, files[2]}));
    EXPECT_EQ(read_file(files[0].path), "new a");
    EXPECT_EQ(read_file(files[2].path), "old c");
    EXPECT_EQ(read_file(elsewhere), "kept");
    EXPECT_FALSE(std::filesystem::exists(sibling_of(files[0].path)));
}

TEST(Durable, a_whole_file_written_in_pieces_replaces_the_target_only_when_committed) {
    TempFolder dir;
    const auto target = dir.path() / "export.json";
    write_file(target, "earlier");
    // Pieces past the write chunk and the write-back step, so that every
    // road through the buffer is taken.
    std::string expected;
    {
        auto file = WholeFile::create(target);
        ASSERT_TRUE(file);
        for (int i = 0; expected.size() < (9u << 20); ++i) {
            const std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 4093), 'x') + "\n";
            expected += piece;
            ASSERT_TRUE(file->append(piece));
        }
        EXPECT_EQ(read_file(target), "earlier");
        ASSERT_TRUE(file->commit());
        EXPECT_FALSE(file->append("late"));
    }
    EXPECT_EQ(read_file(target), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "export.tmp"));
}

TEST(Durable, a_whole_file_given_up_leaves_the_target_and_no_sibling) {
    TempFolder dir;
    const auto target = dir.path() / "export.json";
    write_file(target, "earlier");
    {
        auto file = WholeFile::create(target);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->append(std::string(3u << 20, 'y')));
        auto moved = std::move(*file);
        ASSERT_TRUE(moved.append("z"));
    }
    EXPECT_EQ(read_file(target), "earlier");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "export.tmp"));
}

}  // namespace
}  // namespace quorvane::durable
