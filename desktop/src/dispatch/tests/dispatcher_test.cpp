/*
 * Exercises the path of a call from its name and payload to the reply the page would get. The
 * fixture tests register a handler under a name from the command table, send a payload and compare
 * the reply's JSON, including the exact wording of errors. They cover argument reading, refused
 * payloads, exceptions in and around a handler, shared state and events. The command table and the
 * reply slot are also tested on their own, without the fixture.
 */
#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "diag/log.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::dispatch {
namespace {

using error::BridgeError;
using testing::DispatchTest;
using testing::Sent;
using testing::parsed;

TEST(CommandTable, holds_every_command_with_its_kind) {
    // The exact size is pinned, so adding or removing a command means changing this number as
    // well.
    EXPECT_EQ(command_table().size(), 210u);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer and a null has to
    // end the test here.
    ASSERT_NE(find_command("sync_now"), nullptr);
    EXPECT_EQ(find_command("sync_now")->kind, Kind::Async);
    ASSERT_NE(find_command("dictation_open_input_monitoring_settings"), nullptr);
    EXPECT_EQ(find_command("dictation_open_input_monitoring_settings")->kind, Kind::Sync);
    EXPECT_EQ(find_command("notebook_open_failure")->kind, Kind::Sync);
    EXPECT_EQ(find_command("notebook_info")->kind, Kind::Async);
    // The lookup is exact: these differ from real names by case, a trailing space, one letter too
    // few or one too many, and the empty name finds nothing either.
    for (const char* near_miss : {"Sync_now", "sync_now ", "sync_no", "notebook_infos", "", "SYNC_NOW"}) {
        EXPECT_EQ(find_command(near_miss), nullptr) << near_miss;
    }
}

TEST_F(DispatchTest, a_missing_required_argument_answers_the_plain_string_and_skips_the_handler) {
    bool ran = false;
    handle("notebook_open_failure", [&](Invocation& call) -> Answer {
        [[maybe_unused]] auto key = QV_TRY(call.arg<std::string>("key"));
        [[maybe_unused]] auto later = QV_TRY(call.arg<bool>("later"));
        ran = true;
        return nullptr;
    });
    // The payload has two faults: `key` is missing and `later` has the wrong type. Arguments are
    // read in the handler's order, so the reply names `key`, and QV_TRY returns before `later` is
    // looked at or ran is set.
    Sent sent = send("notebook_open_failure", R"({"later":"not a bool"})");
    EXPECT_TRUE(sent.handled);
    EXPECT_FALSE(sent.reply.ok);
    EXPECT_EQ(parsed(sent.reply),
              "invalid args `key` for command `notebook_open_failure`: command notebook_open_failure "
              "missing required key key");
    EXPECT_FALSE(ran);
}

TEST_F(DispatchTest, arguments_are_read_strictly) {
    handle("data_changed", [](Invocation& call) -> Answer {
        auto n = QV_TRY(call.arg<std::uint32_t>("n"));
        return Answer::value(n);
    });
    EXPECT_EQ(parsed(send("data_changed", R"({"n":7})").reply), 7);
    // Text that looks like a number is not converted: "7" is refused where 7 is accepted.
    EXPECT_EQ(parsed(send("data_changed", R"({"n":"7"})").reply),
              "invalid args `n` for command `data_changed`: invalid type: string \"7\", expected an integer");
    // -1 is a well-formed JSON integer, but it lies outside the range of std::uint32_t.
    EXPECT_FALSE(send("data_changed", R"({"n":-1})").reply.ok);
    // A repeated key makes the whole payload unreadable, so neither 1 nor 2 wins. The test
    // searches for a part of the message because the position in the text follows it.
    std::string duplicate = parsed(send("data_changed", R"({"n":1,"n":2})").reply);
    EXPECT_NE(duplicate.find("duplicate field `n`"), std::string::npos);
}

TEST_F(DispatchTest, a_secret_argument_is_taken_out_of_the_parsed_payload) {
    std::string taken;
    std::string second;
    handle("sync_recover", [&](Invocation& call) -> Answer {
        taken = QV_TRY(call.take_secret_text("code"));
        // The payload keeps no copy: the key is gone once taken.
        auto again = call.arg<std::string>("code");
        second = again ? *again : again.error().text;
        return nullptr;
    });
    EXPECT_TRUE(send("sync_recover", R"({"code":"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"})").reply.ok);
    EXPECT_EQ(taken, "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ");
    EXPECT_EQ(second,
              "invalid args `code` for command `sync_recover`: command sync_recover missing required key code");
    // A value that is not a string is refused before anything is taken or overwritten.
    EXPECT_EQ(parsed(send("sync_recover", R"({"code":7})").reply),
              "invalid args `code` for command `sync_recover`: invalid type: integer `7`, expected a string");
}

TEST_F(DispatchTest, only_an_object_or_no_payload_at_all_reaches_a_handler) {
    int runs = 0;
    // The comma expression counts the run and then answers null, so a handler that ran gives a
    // successful reply.
    handle("data_wipe", [&](Invocation&) -> Answer { return ++runs, nullptr; });
    struct Case {
        const char* payload;
        bool runs;
    };
    // Unread keys do not make a payload invalid, and an empty text passes as no arguments, whereas
    // the text null is a value that is not an object. A JSON string containing {} is not parsed a
    // second time, and a second document after the first is refused.
    const Case cases[] = {
        {"{}", true},
        {"", true},
        {R"({"unread":[1,{"x":null}]})", true},
        {"{", false},
        {"[]", false},
        {"null", false},
        {"0", false},
        {"\"{}\"", false},
        {"{}{}", false},
        {R"({"a":1,"a":2})", false},
    };
    for (const Case& c : cases) {
        // The counter runs across the cases, so each one compares it with its own starting value.
        const int before = runs;
        Sent sent = send("data_wipe", c.payload);
        EXPECT_EQ(sent.reply.ok, c.runs) << c.payload;
        EXPECT_EQ(runs - before, c.runs ? 1 : 0) << c.payload;
        if (!c.runs) {
            // rfind with position 0 tests for a prefix. The message names no key, since the
            // payload as a whole is refused before the handler could ask for one.
            EXPECT_EQ(parsed(sent.reply)
                          .get<std::string>()
                          .rfind("invalid args for command `data_wipe`: ", 0),
                      0u)
                << sent.reply.json;
        }
    }
}

TEST_F(DispatchTest, a_bytes_payload_names_the_key) {
    handle("data_changed", [](Invocation& call) -> Answer { return QV_TRY(call.arg<int>("page")), nullptr; });
    // std::function needs a copyable callable and std::promise can only be moved, so the callback
    // shares the promise through a pointer.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    // The call is built by hand to give it a bytes payload. payload_fault lets such a payload
    // through, so the refusal comes from the handler's first read and can name the key.
    guarded(dispatcher, Call{"data_changed", Payload::bytes({1, 2}), "main",
                             Responder([promise](Reply r) { promise->set_value(std::move(r)); })});
    EXPECT_EQ(parsed(future.get()),
              "invalid args `page` for command `data_changed`: command data_changed expected a value "
              "for key page but the IPC call used a bytes payload");
}

TEST_F(DispatchTest, an_optional_argument_is_absent_when_missing_or_null) {
    handle("notebook_open_failure", [](Invocation& call) -> Answer {
        auto limit = QV_TRY(call.optional_arg<int>("limit"));
        // Both branches are wrapped in nlohmann::json because the conditional operator needs a
        // common type for the number and the text.
        return Answer::value(limit ? nlohmann::json(*limit) : nlohmann::json("absent"));
    });
    EXPECT_EQ(parsed(send("notebook_open_failure", "{}").reply), "absent");
    EXPECT_EQ(parsed(send("notebook_open_failure", R"({"limit":null})").reply), "absent");
    EXPECT_EQ(parsed(send("notebook_open_failure", R"({"limit":3})").reply), 3);
}

TEST_F(DispatchTest, a_handler_returning_nothing_answers_null_and_errors_answer_their_wire_form) {
    handle("notebook_info", [](Invocation&) -> Answer { return quorvane_support::Result<void, BridgeError>(); });
    handle("entry_get", [](Invocation&) -> Answer { return BridgeError::busy("the notebook is being emptied"); });
    Sent nothing = send("notebook_info");
    EXPECT_TRUE(nothing.reply.ok);
    EXPECT_EQ(nothing.reply.json, "null");
    Sent busy = send("entry_get");
    EXPECT_FALSE(busy.reply.ok);
    // Compared as parsed JSON, so the order of the keys in the reply does not matter.
    EXPECT_EQ(parsed(busy.reply),
              nlohmann::json::parse(R"({"kind":"busy","message":"busy: the notebook is being emptied"})"));
}

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST_F(DispatchTest, blocking_work_that_throws_answers_panicked_and_the_next_call_works) {
    quorvane::testing::TempFolder dir;
    if (!diag::installed()) diag::install(diag::Log::start(dir.path() / "logs", std::nullopt, {}));
    const auto log_file = diag::installed()->folder() / "diagnostic.log";
    // The process keeps the first log installed; when an earlier test in this
    // process installed it in a folder that is gone, nothing here can be read.
    if (!std::filesystem::exists(log_file)) GTEST_SKIP() << "the process log's folder is gone";
    // The log belongs to the process and may already hold panics from earlier tests, so the check
    // at the end is on the increase and not on the total.
    const std::size_t panics_before = count_of(quorvane::testing::read_file(log_file), "app.panic");

    std::atomic<int> calls{0};
    handle("notebook_info", [&](Invocation&) -> Answer {
        return offload::off_thread([&]() -> quorvane_support::Result<int, BridgeError> {
            // Only the first run throws: calls++ yields 0 there and 1 on the second call, which
            // then returns 42. The counter is atomic because the work may run on another thread.
            if (calls++ == 0) throw std::runtime_error("boom");
            return 42;
        });
    });
    Sent first = send("notebook_info");
    EXPECT_EQ(parsed(first.reply),
              nlohmann::json::parse(R"({"kind":"panicked","message":"that request stopped unexpectedly"})"));
    Sent second = send("notebook_info");
    EXPECT_TRUE(second.reply.ok);
    EXPECT_EQ(second.reply.json, "42");

    const std::string log = quorvane::testing::read_file(log_file);
    // Exactly one new panic record is expected, from the first call; the second adds none.
    EXPECT_EQ(count_of(log, "app.panic"), panics_before + 1) << log;
    // The exception's own text stays out of the log, just as the reply carries a fixed message
    // instead of it.
    EXPECT_EQ(log.find("boom"), std::string::npos);
}

TEST_F(DispatchTest, a_synchronous_handler_that_throws_is_answered_by_the_guard) {
    // There is no off_thread here, so the exception leaves the handler itself and has to be caught
    // further out.
    handle("data_changed", [](Invocation&) -> Answer { throw std::logic_error("bug"); });
    Sent sent = send("data_changed");
    EXPECT_TRUE(sent.handled);
    EXPECT_EQ(parsed(sent.reply)["kind"], "panicked");
}

TEST_F(DispatchTest, an_asynchronous_body_that_throws_outside_its_work_still_answers) {
    // The exception comes from the handler's body and not from work passed to off_thread, so the
    // handling around that work does not apply.
    handle("entry_upsert", [](Invocation&) -> Answer { throw std::runtime_error("stop"); });
    EXPECT_EQ(parsed(send("entry_upsert").reply)["kind"], "panicked");
}

TEST_F(DispatchTest, unknown_and_unbuilt_commands_are_answered_at_once) {
    // The trailing space makes this an unknown name, and the reply quotes it unchanged so that the
    // space can be seen.
    Sent unknown = send("sync_now ");
    EXPECT_FALSE(unknown.handled);
    EXPECT_FALSE(unknown.reply.ok);
    EXPECT_EQ(parsed(unknown.reply), "unknown command `sync_now `");

    // The name is in the table but this test registers no handler for it, so it counts as handled
    // although the reply is an error.
    Sent unbuilt = send("dictation_open_input_monitoring_settings");
    EXPECT_TRUE(unbuilt.handled);
    EXPECT_EQ(parsed(unbuilt.reply)["kind"], "unsupported");
}

TEST_F(DispatchTest, a_missing_shared_state_answers_without_running_the_handler) {
    struct Notebook {
        int entries = 3;
    };
    handle("notebook_info", [](Invocation& call) -> Answer {
        // The lookup goes by the type Notebook; the text "notebook" serves just to name the
        // parameter in the error.
        auto notebook = QV_TRY(call.state<Notebook>("notebook"));
        return Answer::value(notebook->entries);
    });
    std::string refused = parsed(send("notebook_info").reply);
    EXPECT_NE(refused.find("`notebook`"), std::string::npos);
    EXPECT_NE(refused.find("`notebook_info`"), std::string::npos);

    EXPECT_TRUE(states.manage(std::make_shared<Notebook>()));
    // manage returns false for the second object of the same type, so the call below still reads 3
    // and not 9. The handler is not registered again, because state is looked up on each call.
    EXPECT_FALSE(states.manage(std::make_shared<Notebook>(Notebook{9})));  // the first one stays
    EXPECT_EQ(send("notebook_info").reply.json, "3");
}

TEST_F(DispatchTest, the_invocation_carries_the_calling_window) {
    handle("data_changed", [](Invocation& call) -> Answer {
        // No payload is given, so the default null is sent, and the calling window is left out of
        // the target.
        call.events().emit("data:changed", EventTarget::all_but(call.window()));
        return nullptr;
    });
    send("data_changed", "{}", "quickcapture");
    auto emitted = events.named("data:changed");
    // ASSERT, because the lines below index the first element.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].target, EventTarget::all_but("quickcapture"));
    EXPECT_EQ(emitted[0].line(), R"({"event":"data:changed","target":{"allBut":"quickcapture"},"payload":null})");
}

TEST_F(DispatchTest, registration_refuses_names_outside_the_table_and_second_handlers) {
    EXPECT_FALSE(dispatcher.register_command("no_such_command", [](Invocation&) { return Answer(); }));
    // The same name is accepted once and then refused, so a later registration cannot replace a
    // handler.
    EXPECT_TRUE(dispatcher.register_command("sync_now", [](Invocation&) { return Answer(); }));
    EXPECT_FALSE(dispatcher.register_command("sync_now", [](Invocation&) { return Answer(); }));
}

TEST(Responder, answers_once_and_a_dropped_slot_answers_panicked) {
    // Declared outside the inner blocks because the callbacks hold a reference to it and one of
    // them runs while its block is being left.
    std::vector<Reply> replies;
    {
        Responder r([&](Reply reply) { replies.push_back(std::move(reply)); });
        // The copy shares the first handle's slot, so once r has answered, an answer through
        // second is refused and its "2" is dropped.
        Responder second = r;
        EXPECT_TRUE(r.answer(Reply{true, "1"}));
        EXPECT_FALSE(second.answer(Reply{true, "2"}));
    }
    {
        // Nobody answers this one; leaving the block drops its last handle, and the slot's
        // destructor delivers the panicked reply.
        Responder dropped([&](Reply reply) { replies.push_back(std::move(reply)); });
    }
    // Two replies in all: "1" from the first block, whose slot is already empty when it is
    // destroyed and adds nothing, and the panicked one from the second.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].json, "1");
    EXPECT_FALSE(replies[1].ok);
    EXPECT_EQ(nlohmann::json::parse(replies[1].json)["kind"], "panicked");
}

}  // namespace
}  // namespace quorvane::dispatch
