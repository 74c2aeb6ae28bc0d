/*
 * Runs the export command through the dispatcher with a scripted file dialog, then checks its
 * answer, the written document and the diagnostic log. Damaged rows are put in by direct SQL, and
 * the export has to leave them out, count them and still succeed.
 */
#include <gtest/gtest.h>

#include "commands/tests/notebook_fixture.hpp"
#include "diag/log.hpp"
#include "dialogs/file_dialogs.hpp"
#include "portable/commands.hpp"

namespace quorvane::portable {
namespace {

using commands::testing::entry_json;
using commands::testing::kIdA;
using commands::testing::kIdB;

class ExportCommand : public commands::testing::NotebookTest {
protected:
    std::shared_ptr<dialogs::ScriptedDialogs> dialogs = std::make_shared<dialogs::ScriptedDialogs>();

    void SetUp() override {
        NotebookTest::SetUp();
        ASSERT_TRUE(dispatcher.register_command("notebook_export", notebook_export));
        // Registered under the interface type, while the fixture keeps its own pointer to script
        // the answers. A test gives the answer before it runs the command.
        states.manage<dialogs::FileDialogs>(dialogs);
    }

    void stage(const std::string& sql) {
        ASSERT_TRUE(notebook->with_conn([&](quorvane_storage::Connection& c) { return c.execute_batch(sql).has_value(); }))
            << sql;
    }
};

TEST_F(ExportCommand, a_whole_export_answers_its_three_keys) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "one")}});
    dialogs->answer(folder / "out.json");
    // Comparing the dumped text also fixes the key order, and shows that "skipped" is absent when
    // no row was left out.
    EXPECT_EQ(ok("notebook_export").dump(),
              nlohmann::ordered_json({{"path", (folder / "out.json").string()}, {"notes", 1}, {"categories", 0}}).dump());
}

TEST_F(ExportCommand, an_export_that_leaves_rows_out_counts_them_in_its_answer_and_the_log) {
    // The log is shared by the whole process, so one that is already installed is left in place
    // and the log checks are skipped at the end.
    const bool own_log = !diag::installed();
    if (own_log) {
        auto log = diag::Log::start(folder / "logs", std::nullopt, {});
        ASSERT_TRUE(log);
        diag::install(std::move(log));
    }
    ok("entry_upsert", {{"entry", entry_json(kIdA, "kept")}});
    ok("entry_upsert", {{"entry", entry_json(kIdB, "damaged")}});
    // A creation time that cannot be read makes this row unreadable, though its id and text are
    // intact.
    stage("UPDATE \"entry\" SET \"createdAt\" = 'yesterday' WHERE \"id\" = '" + std::string(kIdB) + "'");
    stage("INSERT INTO \"category\" VALUES ('not an id', 'Bad', 'b', '#000000', 0, '')");

    dialogs->answer(folder / "out.json");
    auto exported = ok("notebook_export");
    EXPECT_EQ(exported["notes"], 1);
    EXPECT_EQ(exported["categories"], 0);
    // One category and one entry.
    EXPECT_EQ(exported["skipped"], 2);
    auto doc = nlohmann::json::parse(quorvane::testing::read_file(folder / "out.json"));
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_EQ(doc["entries"][0]["text"], "kept");

    if (!own_log) GTEST_SKIP() << "another test's log is installed";
    const auto log = quorvane::testing::read_file(diag::installed()->folder() / "diagnostic.log");
    // The records of one name, each line from its name on (the run field sits between).
    auto records = [&](std::string_view name) {
        std::vector<std::string> out;
        // For a last line without a newline, the length becomes huge and substr stops at the end
        // of the text.
        for (auto at = log.find(name); at != std::string::npos; at = log.find(name, at + 1)) {
            out.push_back(log.substr(at, log.find('\n', at) - at));
        }
        return out;
    };
    const auto rows = records("WARN export.row_skipped ");
    ASSERT_EQ(rows.size(), 2u) << log;
    EXPECT_NE(rows[0].find(" table=category row=1"), std::string::npos) << rows[0];
    // Rows count from 1 within their table: the kept entry is 1, the damaged one 2.
    EXPECT_NE(rows[1].find(" table=entry row=2"), std::string::npos) << rows[1];
    const auto summary = records("WARN export.rows_skipped ");
    ASSERT_EQ(summary.size(), 1u) << log;
    EXPECT_NE(summary[0].find(" count=2"), std::string::npos) << summary[0];
}

}  // namespace
}  // namespace quorvane::portable
