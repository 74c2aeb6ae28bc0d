/*
 * Drives both dictation commands through the dispatcher against a notebook and a history store in
 * a temporary folder. Each test starts from one stored take and checks three things that must
 * agree: the command's answer, the take's saved note id and the number of entries. No local
 * cleaner is managed here, which lets the last test see how a rerun settles when the chosen
 * cleaner cannot run.
 */
#include "commands/dictation_note/dictation_note.hpp"

#include "commands/tests/notebook_fixture.hpp"
#include "dictation/history/history_store.hpp"

namespace quorvane::commands::dictation_note {
namespace {

using commands::testing::NotebookTest;
using commands::testing::Sent;
using nlohmann::json;

class SaveAsNote : public NotebookTest {
protected:
    // `folder` belongs to the base class, which is constructed first, so it can be used in this
    // initializer.
    std::shared_ptr<dictation::HistoryStore> history =
        std::make_shared<dictation::HistoryStore>(dictation::HistoryStore::beside(folder));
    std::string take;

    void SetUp() override {
        NotebookTest::SetUp();
        // The commands look the store up by type when called, so it has to be managed before the
        // first send.
        states.manage(history);
        ASSERT_TRUE(register_commands(dispatcher));
        dictation::history::NewTake row;
        row.raw_text = "um so the the meeting is at three";
        // The texts all start out as the raw transcript, so a change made by a rerun stands out.
        row.cleaned_text = row.raw_text;
        row.delivered_text = row.raw_text;
        row.language = "en";
        row.stt_model = "whisper-base";
        row.delivery.kind = "inserted";
        row.rules_text = row.raw_text;
        // The insert is tied to the generation read just now. The result can hold an error or no
        // row, hence the double check.
        auto stored = history->insert_since(history->generation(), row);
        ASSERT_TRUE(stored && *stored);
        take = (*stored)->id;
    }

    // An empty id stands for the fixture's own take.
    Sent save(const json& note, const std::string& id = "") {
        return send("dictation_history_save_as_note",
                    {{"id", id.empty() ? take : id}, {"note", note}});
    }
    // Unwraps the take unchecked, so call it while the take still exists.
    std::optional<std::string> saved_id() { return (*history->get(take))->saved_note_id; }
    std::size_t entries() {
        return ok("entries_count", {{"filter", {{"type", "all"}}}}).get<std::size_t>();
    }
};

TEST_F(SaveAsNote, saving_twice_answers_one_id_and_leaves_one_entry_until_it_is_deleted) {
    const auto first = save({{"text", "  the meeting is at three \n"}});
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(saved_id(), first.value.get<std::string>());
    const auto stored = ok("entry_show", {{"id", first.value}});
    EXPECT_EQ(stored["text"], "the meeting is at three");
    EXPECT_EQ(stored["kind"], "note");

    // Drops the events of the first save, so the check below sees those of the second alone.
    events.clear();
    // Different text still gets the first id: the earlier entry decides, not what is sent.
    const auto again = save({{"text", "something else"}});
    EXPECT_EQ(again.value, first.value);
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(entries(), 1u);

    // Once deleted, the entry is no longer fetched, so the recorded id counts as stale and the
    // next save makes a new entry.
    ok("entry_delete", {{"id", first.value}});
    const auto anew = save({{"text", "the meeting is at three"}});
    ASSERT_TRUE(anew.ok);
    EXPECT_NE(anew.value, first.value);
    EXPECT_EQ(saved_id(), anew.value.get<std::string>());
}

TEST_F(SaveAsNote, refusals_name_the_field_and_change_nothing) {
    struct Case {
        json note;
        std::string id;
        const char* message;
    } cases[] = {
        {{{"text", " \n\t "}}, "", "invalid note.text: this dictation has no text to save"},
        {{{"text", "x"}},
         "F0000000-0000-4000-8000-000000000000",
         "invalid id: there is no such dictation"},
        {{{"text", "x"}, {"categoryId", "nope"}},
         "",
         "invalid note.categoryId: \"nope\" is not a hyphenated UUID"},
        {{{"text", "x"}, {"dueDate", "tomorrow"}}, "", nullptr},
    };
    for (const auto& c : cases) {
        const auto sent = save(c.note, c.id);
        EXPECT_FALSE(sent.ok) << c.note.dump();
        if (c.message) {
            EXPECT_EQ(sent.value["message"], c.message) << sent.value.dump();
        }
    }
    // No text, text that is a number, and an unknown kind: these fail while the arguments are
    // read, before the history is asked.
    for (const json& bad :
         {json{{"kind", "note"}}, json{{"text", 3}}, json{{"text", "x"}, {"kind", "memo"}}}) {
        EXPECT_FALSE(save(bad).ok) << bad.dump();
    }
    EXPECT_FALSE(saved_id());
    EXPECT_EQ(entries(), 0u);
}

TEST_F(SaveAsNote, a_reminder_that_will_ring_is_announced_to_the_main_window) {
    ASSERT_TRUE(save({{"text", "a plain note"}}).ok);
    EXPECT_TRUE(events.named("reminder:saved").empty());
    // Without this the second save would answer the plain note's id and write no reminder.
    ASSERT_TRUE(history->set_saved_note(take, std::nullopt));
    const auto sent = save({{"text", "call"},
                            {"kind", "reminder"},
                            {"dueDate", "2999-01-01T09:00:00Z"},
                            {"hasTime", true}});
    ASSERT_TRUE(sent.ok) << sent.value.dump();
    const auto saved = events.named("reminder:saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].target, dispatch::EventTarget::window("main"));
}

TEST_F(SaveAsNote, a_failed_notebook_write_clears_the_saved_id_again) {
    // SQLite's query_only lets reads through and refuses writes. It is set on the notebook's
    // connection and not on the history, so the save fails after the take's id has been recorded,
    // which is the step that must be taken back.
    ASSERT_TRUE(notebook->with_conn([](quorvane_storage::Connection& conn) {
        return conn.execute_batch("PRAGMA query_only = ON");
    }));
    const auto sent = save({{"text", "the meeting"}});
    EXPECT_FALSE(sent.ok);
    EXPECT_FALSE(saved_id());
    ASSERT_TRUE(notebook->with_conn([](quorvane_storage::Connection& conn) {
        return conn.execute_batch("PRAGMA query_only = OFF");
    }));
}

TEST_F(SaveAsNote, a_rerun_without_a_choice_keeps_the_rules_text_and_a_deleted_take_answers_null) {
    const auto rerun = ok("dictation_history_rerun_cleanup", {{"id", take}});
    EXPECT_EQ(rerun["cleanupProvider"], "rules");
    EXPECT_EQ(rerun["cleanedText"], rerun["rulesText"]);
    // The raw text holds an "um" and a doubled "the", so the rules have something to change.
    EXPECT_NE(rerun["rulesText"], "um so the the meeting is at three");
    const auto chosen =
        ok("dictation_history_rerun_cleanup", {{"id", take}, {"cleanup", {{"kind", "local"}}}});
    // The cleaner cannot run, so the rules text stands, yet the provider still names the chosen
    // model and the error says why.
    EXPECT_EQ(chosen["cleanedText"], rerun["rulesText"]);
    EXPECT_EQ(chosen["cleanupProvider"], "qwen3.5-2b");
    EXPECT_EQ(chosen["cleanupError"], "unsupported");
    EXPECT_FALSE(
        send("dictation_history_rerun_cleanup", {{"id", take}, {"cleanup", {{"kind", "gpt"}}}}).ok);
    ASSERT_TRUE(history->delete_take(take));
    EXPECT_TRUE(ok("dictation_history_rerun_cleanup", {{"id", take}}).is_null());
}

}  // namespace
}  // namespace quorvane::commands::dictation_note
