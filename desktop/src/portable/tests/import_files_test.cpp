// What the import and export commands do with a chosen path that is not a
// plain file: they answer at once, and nothing in the notebook or behind the
// name changes.
#include <sys/stat.h>

#include <filesystem>
#include <quorvane_storage/repository.hpp>

#include "commands/tests/notebook_fixture.hpp"
#include "test_support/temp_folder.hpp"
#include "commands/app_control.hpp"
#include "dialogs/file_dialogs.hpp"
#include "parse/command.hpp"
#include "portable/commands.hpp"
#include "portable/files.hpp"

namespace quorvane::portable {
namespace {

namespace fs = std::filesystem;
using commands::testing::entry_json;
using commands::testing::kIdA;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

class ImportFiles : public commands::testing::NotebookTest {
protected:
    std::shared_ptr<dialogs::ScriptedDialogs> dialogs = std::make_shared<dialogs::ScriptedDialogs>();

    void SetUp() override {
        NotebookTest::SetUp();
        ASSERT_TRUE(portable::register_commands(dispatcher));
        ASSERT_TRUE(parse::register_commands(dispatcher));
        states.manage<dialogs::FileDialogs>(dialogs);
        states.manage<commands::AppControl>(std::make_shared<commands::RecordingAppControl>());
        ok("entry_upsert", {{"entry", entry_json(kIdA, "kept")}});
    }

    std::string dump() {
        auto rows = notebook->with_reader(
            [](quorvane_storage::Connection& c) { return quorvane_storage::repository::all(c); });
        std::string out;
        for (const auto& e : *rows) out += e.id.text() + "=" + e.text + ";";
        return out;
    }
};

TEST_F(ImportFiles,
       a_fifo_a_symlink_or_a_folder_is_refused_promptly_and_the_notebook_is_unchanged) {
    const fs::path fifo = folder / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path real = folder / "real.json";
    write_file(
        real,
        R"({"format":"quorvane.notebook","version":1,"exportedAt":"x","app":"a","categories":[],"entries":[]})");
    const fs::path link = folder / "link.json";
    fs::create_symlink(real, link);
    const std::string before = dump();

    for (const fs::path& path : {fifo, link, folder}) {
        dialogs->answer(path);
        // A replace would empty the notebook if the file were read.
        auto refused = send("notebook_import", {{"mode", "replace"}});
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(refused.value["kind"], "path") << path << refused.value.dump();
    }
    EXPECT_EQ(dump(), before);
    // Nothing is left holding the notebook: an emptying still goes through.
    EXPECT_TRUE(send("data_wipe").ok);
}

TEST_F(ImportFiles, an_export_onto_an_existing_fifo_or_symlink_is_refused_and_leaves_it_in_place) {
    const fs::path fifo = folder / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path target = folder / "target.txt";
    write_file(target, "untouched");
    const fs::path link = folder / "link.json";
    fs::create_symlink(target, link);

    for (const fs::path& path : {fifo, link}) {
        dialogs->answer(path);
        auto refused = send("notebook_export");
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(refused.value["kind"], "path") << path << refused.value.dump();
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(read_file(target), "untouched");

    // A regular file at the name is replaced as before.
    const fs::path plain = folder / "plain.json";
    write_file(plain, "old");
    dialogs->answer(plain);
    EXPECT_TRUE(send("notebook_export").ok);
    EXPECT_NE(read_file(plain).find(kIdA), std::string::npos);
}

}  // namespace
}  // namespace quorvane::portable
