// Cleaning a stored take again through the local cleaner, on a scripted
// engine: the rules' text goes to the model only when it is not blank.
#include "cleanup/local/tests/fake_engine.hpp"
#include "cleanup/local_cleanup.hpp"
#include "commands/dictation_note/dictation_note.hpp"
#include "commands/tests/notebook_fixture.hpp"
#include "dictation/history/history_store.hpp"

namespace quorvane::commands::dictation_note {
namespace {

using cleanup::local::testing::Script;

// Adds to the notebook fixture a history store and a local cleaner whose engine is a script, so a
// test can set the model's answer and count how often it was opened and asked.
class RerunCleanup : public commands::testing::NotebookTest {
protected:
    std::shared_ptr<dictation::HistoryStore> history =
        std::make_shared<dictation::HistoryStore>(dictation::HistoryStore::beside(folder));
    // Shared with the fake opener: an answer set after SetUp still reaches the engine, and its
    // counts can be read back here.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    quorvane::testing::TempFolder models;

    void SetUp() override {
        NotebookTest::SetUp();
        cleanup::local::testing::install_log();
        states.manage(history);
        const auto model = models.path() / "model.gguf";
        // The content is no real model; the opener set below takes the place of loading one.
        quorvane::testing::write_file(model, "weights");
        cleanup::LocalCleanup::Options o;
        o.opener = cleanup::local::testing::fake_opener(script);
        states.manage(std::make_shared<cleanup::LocalCleanup>(model, std::move(o)));
        ASSERT_TRUE(register_commands(dispatcher));
    }

    std::string stored(const std::string& raw) {
        dictation::history::NewTake row;
        row.raw_text = raw;
        row.cleaned_text = raw;
        row.delivered_text = raw;
        row.language = "en";
        row.stt_model = "whisper-base";
        row.delivery.kind = "inserted";
        row.rules_text = raw;
        auto inserted = history->insert_since(history->generation(), row);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(inserted && *inserted);
        return (*inserted)->id;
    }
    nlohmann::json rerun(const std::string& id) {
        return ok("dictation_history_rerun_cleanup",
                  {{"id", id}, {"cleanup", {{"kind", "local"}}}});
    }
};

TEST_F(RerunCleanup, ABlankRulesTextIsNeverSentAndAnAcceptedCleanIsKept) {
    const auto blank = rerun(stored(" \n "));
    EXPECT_EQ(blank["cleanupProvider"], "rules");
    // The engine is opened for the first text that is sent, so zero opens shows that the blank one
    // stopped before it.
    EXPECT_EQ(script->opens.load(), 0);

    script->answer = "So the meeting is at three.";
    const auto cleaned = rerun(stored("so the the meeting is at three"));
    EXPECT_EQ(cleaned["cleanupProvider"], "qwen3.5-2b");
    EXPECT_EQ(cleaned["cleanedText"], "So the meeting is at three.");
    EXPECT_TRUE(cleaned["cleanupError"].is_null());
    EXPECT_TRUE(cleaned["guardReason"].is_null());
    // Two reruns but one clean: the count belongs to the second take alone.
    EXPECT_EQ(script->cleans.load(), 1);
}

}  // namespace
}  // namespace quorvane::commands::dictation_note
