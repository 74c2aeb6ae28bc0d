/*
 * Tests the entry commands from request to stored row, including the events other windows receive.
 * An entry is sent as JSON, normalised on the way in, and read back through entry_show or
 * entry_get; the first uses the reader and works while the notebook's door is closed, the second
 * does not. Other tests cover the trash, id checks, the data_changed broadcast and the replies
 * given when no notebook is managed at all.
 */
#include <quorvane_storage/repository.hpp>

#include "browse/commands.hpp"
#include "commands/tests/notebook_fixture.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::commands::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST_F(NotebookTest, upsert_then_show_round_trips_every_key_with_millisecond_instants) {
    // The values are chosen to change on the way through. The lower-case id comes back in upper
    // case, 09:30 at +01:00 becomes 08:30Z, and .0004 seconds rounds down to .000 while
    // 23:59:59.9996 rounds up into the next day.
    json entry = {{"id", "0f8c2a54-3b7e-4d21-9a6c-1e5b7d3f9a20"},
                  {"kind", "reminder"},
                  {"text", "**Buy** milk"},
                  {"categoryId", kIdB},
                  {"dueDate", "2025-03-01T09:30:00.0004+01:00"},
                  {"hasTime", true},
                  {"done", false},
                  {"completedAt", nullptr},
                  {"alarmEnabled", true},
                  {"alarmDate", "2025-03-01T23:59:59.9996Z"},
                  {"isPinned", true},
                  {"isLocked", false},
                  {"createdAt", "2025-03-01T08:00:00Z"},
                  {"updatedAt", "2025-03-01T08:00:00.5Z"},
                  {"embedding", {0.25, -1.5}},
                  {"embeddingModelVersion", "m1"},
                  {"sourceRecordingId", nullptr}};
    EXPECT_TRUE(ok("entry_upsert", {{"entry", entry}}).is_null());
    // Ordered JSON keeps the keys as they were written, so comparing the dumps checks their order
    // as well as their values.
    const ordered_json shown = ok("entry_show", {{"id", kIdA}});
    const ordered_json expected = ordered_json::parse(R"({
        "id":"0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20","kind":"reminder","text":"**Buy** milk",
        "categoryId":"1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D","dueDate":"2025-03-01T08:30:00.000Z",
        "hasTime":true,"done":false,"completedAt":null,"alarmEnabled":true,
        "alarmDate":"2025-03-02T00:00:00.000Z","isPinned":true,"isLocked":false,
        "createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.500Z",
        "embedding":[0.25,-1.5],"embeddingModelVersion":"m1","sourceRecordingId":null})");
    EXPECT_EQ(shown.dump(), expected.dump());
    EXPECT_EQ(ok("entry_get", {{"id", kIdA}}).dump(), expected.dump());
}

TEST_F(NotebookTest, the_closed_door_refuses_even_a_malformed_entry_and_the_open_door_names_the_field) {
    json bad = entry_json(kIdA);
    // A date without a time is not a full RFC 3339 instant, which makes this entry invalid in one
    // known field.
    bad["dueDate"] = "2025-03-01";
    {
        // The door stays closed for as long as this object lives; leaving the block opens it again
        // for the second half.
        auto door = notebook->close_door();
        ASSERT_TRUE(door);
        auto refused = send("entry_upsert", {{"entry", bad}});
        EXPECT_FALSE(refused.ok);
        // Busy wins over invalidArgument, which shows the door is checked before the entry is
        // judged.
        EXPECT_EQ(refused.value["kind"], "busy");
        EXPECT_EQ(refused.value["message"], "busy: the notebook is being emptied");
        EXPECT_EQ(send("entry_get", {{"id", kIdA}}).value["kind"], "busy");
        // Reads on the reader never pass the door.
        EXPECT_TRUE(send("entry_show", {{"id", kIdA}}).ok);
    }
    auto invalid = send("entry_upsert", {{"entry", bad}});
    EXPECT_FALSE(invalid.ok);
    EXPECT_EQ(invalid.value["kind"], "invalidArgument");
    EXPECT_EQ(invalid.value["message"],
              "invalid entry.dueDate: \"2025-03-01\" is not RFC 3339: premature end of input");
    // Neither refusal may announce anything to the windows.
    EXPECT_TRUE(events.events().empty());
    EXPECT_TRUE(ok("entry_show", {{"id", kIdA}}).is_null());
}

TEST_F(NotebookTest, a_reminder_that_will_ring_is_announced_to_the_main_window_only) {
    json reminder = entry_json(kIdA, "call");
    reminder["kind"] = "reminder";
    // Far enough ahead to still be in the future whenever the test runs.
    reminder["dueDate"] = "2999-01-01T09:00:00Z";
    reminder["hasTime"] = true;
    ok("entry_upsert", {{"entry", reminder}});
    const auto saved = events.named("reminder:saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].target, dispatch::EventTarget::window("main"));

    events.clear();
    ok("entry_upsert", {{"entry", entry_json(kIdB, "a plain note")}});
    EXPECT_TRUE(events.events().empty());
}

TEST_F(NotebookTest, saving_an_entry_takes_it_out_of_the_trash_in_the_same_write) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "one")}});
    EXPECT_EQ(ok("entry_delete", {{"id", kIdA}}), true);
    // The second delete finds nothing live to move and answers false, and the trash still holds
    // one entry rather than two.
    EXPECT_EQ(ok("entry_delete", {{"id", kIdA}}), false);
    EXPECT_EQ(ok("deleted_entries").size(), 1u);
    ok("entry_upsert", {{"entry", entry_json(kIdA, "one again")}});
    // If the save left the trashed copy in place, the same id would be both live and deleted.
    EXPECT_EQ(ok("deleted_entries").size(), 0u);
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["text"], "one again");
}

TEST_F(NotebookTest, ids_are_checked_before_the_notebook_is_touched) {
    // These commands share one id check, so a malformed id gives the same message from all seven.
    for (const char* command : {"entry_show", "entry_get", "entry_delete", "deleted_recover", "deleted_delete_now",
                                "deleted_reach", "category_delete"}) {
        auto sent = send(command, {{"id", "xyz"}});
        EXPECT_FALSE(sent.ok) << command;
        EXPECT_EQ(sent.value["message"], "invalid id: \"xyz\" is not a hyphenated UUID") << command;
    }
    auto missing = send("entry_show");
    EXPECT_FALSE(missing.ok);
    // A missing argument is caught before the command body and answered as a bare string, whereas
    // the command's own errors are objects with kind and message.
    EXPECT_TRUE(missing.value.is_string()) << "the dispatcher's own argument error";
}

// The search and browse commands answer as the notebook commands beside them.
TEST(NotebookClosedCommands, answer_panicked_without_a_notebook) {
    // No notebook is put into this registry. The registry and the sink come before the dispatcher
    // because its services refer to both.
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
    ASSERT_TRUE(register_notebook_commands(dispatcher));
    ASSERT_TRUE(browse::register_commands(dispatcher));
    const std::pair<const char*, json> calls[] = {
        {"entry_show", json{{"id", kIdA}}},
        {"entries_search", json{{"query", "milk"}}},
        {"browse_topic", json{{"scope", {{"terms", "milk"}, {"language", "en"}, {"modelVersion", "1"}}}}},
    };
    for (const auto& [command, args] : calls) {
        // Shared with the responder, so the promise lives until the reply has been delivered.
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher, dispatch::Call{command, dispatch::Payload::json(args.dump()), "main",
                                                     dispatch::Responder([promise](dispatch::Reply r) {
                                                         promise->set_value(std::move(r));
                                                     })});
        // Waits without a time limit, so a command that never replied would hang here rather than
        // fail.
        const auto answered = reply.get();
        EXPECT_FALSE(answered.ok) << command;
        EXPECT_EQ(json::parse(answered.json)["kind"], "panicked") << command << ": " << answered.json;
    }
}

TEST_F(NotebookTest, data_changed_reaches_every_window_but_the_caller) {
    EXPECT_TRUE(ok("data_changed").is_null());
    const auto changed = events.named("data:changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed[0].target.reaches("quickcapture"));
    EXPECT_TRUE(changed[0].target.reaches("dictation"));
    // The caller made the change and already knows of it; the call was sent from "main".
    EXPECT_FALSE(changed[0].target.reaches("main"));
}

TEST_F(NotebookTest, data_changed_names_the_notes_the_page_names_and_refuses_what_is_no_note_id) {
    // The second id is kIdB in lower case, and the event must carry it in the stored upper-case
    // form.
    ok("data_changed", {{"ids", {kIdA, "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d"}}});
    ok("data_changed", {{"ids", nullptr}});
    const auto changed = events.named("data:changed");
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].payload(), (json{{"ids", {kIdA, kIdB}}}));
    EXPECT_TRUE(changed[1].payload().is_null()) << "no ids: the other windows read everything";

    // The braces build arrays holding one bad element, while the parentheses in the last case
    // build a plain string where a list is expected.
    for (const json& ids : {json{"milk"}, json{7}, json("0F8C2A54")}) {
        SCOPED_TRACE(ids.dump());
        EXPECT_FALSE(send("data_changed", {{"ids", ids}}).ok);
    }
    EXPECT_EQ(events.named("data:changed").size(), 2u) << "a refused call tells nobody";
}

TEST_F(NotebookTest, data_changed_reschedules_the_reminders) {
    auto scheduler = std::make_shared<notifications::NotificationScheduler>();
    states.manage(scheduler);
    ok("data_changed");
    // One call wakes the scheduler exactly once.
    EXPECT_EQ(scheduler->wakes(), 1u);
}

}  // namespace
}  // namespace quorvane::commands::testing
