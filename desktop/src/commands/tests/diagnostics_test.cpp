/*
 * Checks the diagnostics commands: saving an archive, taking events and errors from a page, and
 * showing the log in a file manager. Replies are compared directly, while side effects are read
 * from the process-wide log, the target folder or a fake file manager on a private bus. Since the
 * log is shared by the whole test program, checks that read it are skipped when its file is not
 * there.
 */
#include "commands/diagnostics.hpp"

#include <gtest/gtest.h>

#include "diag/log.hpp"
#include "dialogs/file_dialogs.hpp"
#include "offload/runtime.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/fake_file_manager.hpp"
#include "test_support/private_bus.hpp"
#include "test_support/temp_folder.hpp"

using namespace quorvane;
using dispatch::testing::parsed;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// The commands write through the process log, which a test program installs
// once; this one installs it when no other test did first.
class DiagnosticCommands : public dispatch::testing::DispatchTest {
protected:
    // A fresh folder for each test, used for archive targets and separate from the folder the log
    // lives in.
    TempFolder dir;
    // Held by its concrete type so a test can script answers and inspect what was asked, while the
    // commands find the same object through the FileDialogs interface.
    std::shared_ptr<dialogs::ScriptedDialogs> dialogs =
        std::make_shared<dialogs::ScriptedDialogs>();

    void SetUp() override {
        // The log outlives every test's folder: it stays installed.
        static TempFolder* logs = new TempFolder();
        // Installing is skipped when a log is already there, so the folder in use may belong to
        // another test; ask diag::installed() for it rather than assuming this one.
        if (!diag::installed()) diag::install(diag::Log::start(logs->path(), std::nullopt, {}));
        // The interface is spelled out as the template argument because deduction would take
        // ScriptedDialogs from the pointer.
        states.manage<dialogs::FileDialogs>(dialogs);
        ASSERT_TRUE(commands::register_diagnostic_commands(dispatcher));
    }
    std::string log_text() const {
        return read_file(diag::installed()->folder() / "diagnostic.log");
    }
    // False when another test of this program installed the log first and
    // its folder is gone: what the commands wrote cannot be read back then.
    bool log_readable() const { return fs::exists(diag::installed()->folder() / "diagnostic.log"); }
};

}  // namespace

TEST_F(DiagnosticCommands, a_save_asks_for_a_zip_place_and_writes_the_archive_there) {
    const fs::path target = dir.path() / "diag.zip";
    // Answers must be scripted before the command is sent, because the command asks for its place
    // while it runs.
    dialogs->answer(target);
    auto saved = send("diag_save");
    ASSERT_TRUE(saved.reply.ok) << saved.reply.json;
    EXPECT_EQ(parsed(saved.reply), target.string());
    const auto asked = dialogs->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save diagnostics");
    EXPECT_EQ(asked[0].filter.name, "Zip archive");
    EXPECT_EQ(asked[0].filter.extensions, std::vector<std::string>{"zip"});
    EXPECT_TRUE(asked[0].suggested_name.starts_with("Quorvane diagnostics "))
        << asked[0].suggested_name;
    // These four bytes open a zip file's first local header, so this shows that a real archive was
    // written and not just an empty file.
    EXPECT_TRUE(read_file(target).starts_with("PK\x03\x04"));
    // Placed after the archive checks so that those still run when the log cannot be read.
    if (!log_readable()) GTEST_SKIP() << "another test's log is installed";
    EXPECT_NE(log_text().find("INFO diag.saved run="), std::string::npos);
    EXPECT_NE(log_text().find(" files=2 crash_reports=0"), std::string::npos) << log_text();
}

TEST_F(DiagnosticCommands, a_cancelled_or_unusable_answer_writes_nothing) {
    dialogs->answer(std::nullopt);
    auto cancelled = send("diag_save");
    // Cancelling is a normal outcome: the reply is a success holding null, not an error.
    EXPECT_TRUE(cancelled.reply.ok);
    EXPECT_EQ(cancelled.reply.json, "null");

    dialogs->answer(fs::path("relative.zip"));
    auto relative = send("diag_save");
    ASSERT_FALSE(relative.reply.ok);
    EXPECT_EQ(parsed(relative.reply)["kind"], "path");
    EXPECT_TRUE(parsed(relative.reply)["message"].get<std::string>().starts_with(
        "path: that place can't be written to: "))
        << relative.reply.json;

    dialogs->answer(dir.path() / "no-such-folder" / "diag.zip");
    auto unwritable = send("diag_save");
    ASSERT_FALSE(unwritable.reply.ok);
    EXPECT_TRUE(parsed(unwritable.reply)["message"].get<std::string>().starts_with(
        "path: could not save the diagnostics: "))
        << unwritable.reply.json;
    // A missing parent folder makes the save fail; it is not created along the way.
    EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

// A record with an unaccepted area or a name starting with a digit is dropped, yet the page gets
// the same null as for a good one. Only the log tells them apart.
TEST_F(DiagnosticCommands, page_records_answer_null_whatever_they_hold) {
    struct Case {
        const char* payload;
        const char* written;  // nullptr: nothing
    };
    const Case cases[] = {
        {R"({"level":"info","area":"ui","name":"palette_opened","fields":{"rows":9}})",
         "INFO ui.palette_opened"},
        {R"({"level":"info","area":"sync","name":"nope_area"})", nullptr},
        {R"({"level":"info","area":"ui","name":"9_digit_first"})", nullptr},
    };
    for (const Case& c : cases) {
        auto sent = send("diag_event", c.payload);
        EXPECT_TRUE(sent.reply.ok) << c.payload;
        EXPECT_EQ(sent.reply.json, "null");
    }
    if (!log_readable()) GTEST_SKIP() << "another test's log is installed";
    const std::string text = log_text();
    EXPECT_NE(text.find(" rows=9"), std::string::npos);
    EXPECT_EQ(text.find("nope_area"), std::string::npos);
    EXPECT_EQ(text.find("9_digit_first"), std::string::npos);

    auto error = send(
        "diag_webview_error",
        R"({"window":"main","name":"TypeError","at":"app.js:1:2","message":"x is undefined"})");
    EXPECT_EQ(error.reply.json, "null");
    EXPECT_NE(log_text().find("ERROR webview.error"), std::string::npos);
    // A record with only a window lacks required fields, and that is refused instead of being
    // dropped quietly.
    EXPECT_FALSE(send("diag_webview_error", R"({"window":"main"})").reply.ok);
}

TEST_F(DiagnosticCommands, showing_the_log_selects_its_file_or_else_its_folder) {
    // The bus is declared before the manager that connects to it, so it is also destroyed after
    // it.
    quorvane::testing::PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "dbus-daemon is not available";
    quorvane::testing::FakeFileManager manager(bus.address());
    const fs::path folder = diag::installed()->folder();
    // Joins the path without percent-encoding, which holds as long as the folder's path has no
    // characters that need escaping.
    const auto uri = [](const fs::path& p) { return "file://" + p.string(); };

    const fs::path file = folder / "diagnostic.log";
    if (!log_readable()) GTEST_SKIP() << "another test's log is installed";

    EXPECT_EQ(send("diag_show_log").reply.json, "null");
    // Moved aside and back: the log keeps writing through its open file.
    fs::rename(file, folder / "moved-aside");
    EXPECT_EQ(send("diag_show_log").reply.json, "null");
    // Put back under its own name because other tests in this process read the same log file.
    fs::rename(folder / "moved-aside", file);
    // The order matters: the first request found the file, the second found it gone and fell back
    // to the folder.
    EXPECT_EQ(manager.shown(),
              (std::vector<std::string>{uri(folder / "diagnostic.log"), uri(folder)}));
}
