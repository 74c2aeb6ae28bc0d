/*
 * Drives the account list commands through a Dispatcher against the scripted service fake.
 * AccountLists registers the commands and opens a notebook, and its send blocks until the reply
 * arrives and returns it as JSON. Tests queue answers with script, send a command, then check the
 * JSON, the requests the fake saw and the state left behind. A scripted answer serves one request;
 * after it the fake gives its own answer.
 */
#include <gtest/gtest.h>

#include <future>

#include "auth/commands.hpp"
#include "auth/tests/session_fixture.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/notebook_state.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;
using quorvane::testing::AuthAnswer;

AuthAnswer answer(int status, std::string body = "{}") {
    AuthAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

class AccountLists : public SessionTest {
protected:
    quorvane::dispatch::StateRegistry states;
    quorvane::dispatch::RecordingEventSink events;
    // Built from states and events, so it must be declared after them: members are initialised in
    // declaration order.
    quorvane::dispatch::Dispatcher dispatcher{quorvane::dispatch::Services{states, events}};
    std::shared_ptr<quorvane::state::NotebookState> notebook;

    void SetUp() override {
        ASSERT_TRUE(register_commands(dispatcher));
        auto opened = quorvane::state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        notebook = std::move(*opened);
        states.manage(notebook);
    }
    nlohmann::json send(const std::string& command, const std::string& payload = "{}") {
        // Registered at the first send, so a test can prepare the state before that; a state
        // replaced later would not be picked up.
        if (!states.get<AuthState>()) states.manage(state);
        // Shared with the responder, so the promise lives as long as either side needs it; a
        // second reply would make set_value throw.
        auto promise = std::make_shared<std::promise<quorvane::dispatch::Reply>>();
        auto reply = promise->get_future();
        quorvane::dispatch::guarded(
            dispatcher, quorvane::dispatch::Call{
                            command, quorvane::dispatch::Payload::json(payload), "main",
                            quorvane::dispatch::Responder([promise](quorvane::dispatch::Reply r) {
                                promise->set_value(std::move(r));
                            })});
        return nlohmann::json::parse(reply.get().json);
    }
    static std::string id_payload(const std::string& id) {
        return nlohmann::json{{"id", id}}.dump();
    }
};

// Bad rows are treated differently in the two lists: an identity without a usable id is dropped, a
// device is kept with defaults.
TEST_F(AccountLists, MalformedRowsAreDroppedOrKeptAsTheListSays) {
    stored_session(now());
    service.auth().script("/auth/identities", answer(200, R"({"identities":[
        {"provider":"google","email":"a@x"},
        {"id":"","provider":"apple"},
        {"id":7,"provider":"apple"},
        "not an object",
        {"id":"i-2","provider":"apple","email":"b@x","linked_at":"2026-02-01T00:00:00Z"}]})"));
    const auto identities = send("auth_identities");
    ASSERT_TRUE(identities.is_array()) << identities;
    // Five rows go in and one comes out: the missing, empty and numeric ids and the bare string
    // are all dropped.
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(
        identities[0],
        nlohmann::json::parse(
            R"({"id":"i-2","provider":"apple","email":"b@x","linkedAt":"2026-02-01T00:00:00Z"})"));

    service.auth().script("/auth/devices", answer(200, R"({"devices":[
        {"label":"no id","current":"true"},
        {"id":"d-2","label":"Here","platform":"linux","client":"desktop","created_at":"c","last_seen_at":"l","current":true}]})"));
    const auto devices = send("auth_devices");
    ASSERT_EQ(devices.size(), 2u) << devices;
    EXPECT_EQ(devices[0]["id"], "");
    // The string "true" is not a boolean, so current reads as false.
    EXPECT_EQ(devices[0]["current"], false);
    EXPECT_EQ(devices[1], nlohmann::json::parse(
                              R"({"id":"d-2","label":"Here","platform":"linux","client":"desktop",
        "createdAt":"c","lastSeenAt":"l","current":true})"));

    struct Broken {
        const char* path;
        const char* command;
        const char* body;
        const char* message;
    };
    // An object, a missing key, a string and a top-level array each fail the whole command, unlike
    // a bad row inside a list.
    for (const Broken& c : {
             Broken{"/auth/identities", "auth_identities", R"({"identities":{}})",
                    "the sign-in methods are not a list"},
             Broken{"/auth/identities", "auth_identities", R"({})",
                    "the sign-in methods are not a list"},
             Broken{"/auth/devices", "auth_devices", R"({"devices":"x"})",
                    "the device list is not a list"},
             Broken{"/auth/devices", "auth_devices", R"([])", "the device list is not a list"},
         }) {
        service.auth().script(c.path, answer(200, c.body));
        const auto failed = send(c.command);
        EXPECT_NE(failed.value("message", std::string()).find(c.message), std::string::npos)
            << c.body << failed;
    }
}

TEST_F(AccountLists, OneRenewalAfterA401AndASecond401IsFinal) {
    stored_session(now());
    service.auth().script("/auth/identities", answer(401, R"({"error":"expired"})"));
    const auto listed = send("auth_identities");
    ASSERT_TRUE(listed.is_array()) << listed;
    // The first request got the 401, and the second, after the renewal, got the list.
    EXPECT_EQ(service.requests("/auth/identities").size(), 2u);
    // Counted here so that the check below sees only the renewals of the second command.
    const auto refreshes = service.requests("/auth/refresh").size();

    service.auth().script("/auth/devices", answer(401));
    service.auth().script("/auth/devices", answer(401));
    const auto refused = send("auth_devices");
    EXPECT_EQ(refused["kind"], "auth");
    EXPECT_EQ(refused["message"], "auth: this session is no longer valid");
    EXPECT_EQ(service.requests("/auth/devices").size(), 2u);
    // Two 401s cause one renewal, not two; a retry loop would show up here.
    EXPECT_EQ(service.requests("/auth/refresh").size(), refreshes + 1);
    // The refusal ends the command but not the session.
    EXPECT_TRUE(state->is_signed_in());
}

TEST_F(AccountLists, SignedOutSendsNothing) {
    for (const char* command : {"auth_identities", "auth_devices"}) {
        const auto refused = send(command);
        EXPECT_EQ(refused["kind"], "auth");
        EXPECT_EQ(refused["message"], "auth: sign in to do that");
    }
    EXPECT_EQ(send("auth_revoke_device", id_payload("x"))["message"], "auth: sign in to do that");
    // The refusals are made locally, before anything reaches the service.
    EXPECT_TRUE(service.all_requests().empty());
}

TEST_F(AccountLists, RevokingThisDeviceSignsOutAndMovesTheGenerationOnce) {
    stored_session(now());
    service.auth().script("/auth/devices/other-device", answer(404));
    EXPECT_EQ(send("auth_revoke_device", id_payload("other-device")), false);
    EXPECT_TRUE(state->is_signed_in());
    EXPECT_EQ(send("auth_revoke_device", id_payload("a/b c")), true);
    // The id is escaped as one path segment, since a raw slash would name another path. The fake
    // files requests by the decoded path, while target keeps what was sent.
    EXPECT_EQ(service.requests("/auth/devices/a/b c").at(0).target, "/auth/devices/a%2Fb%20c");
    EXPECT_TRUE(state->is_signed_in());
    EXPECT_EQ(notebook->generation().load(), 0u);

    // The renewal before the first call gave the session its current id.
    const auto own = state->session_id();
    ASSERT_TRUE(own);
    EXPECT_EQ(send("auth_revoke_device", id_payload(*own)), true);
    EXPECT_FALSE(state->is_signed_in());
    EXPECT_FALSE(record());
    // Revoking other devices left the generation at 0; signing out moves it by exactly one.
    EXPECT_EQ(notebook->generation().load(), 1u);
    // The session is gone by now, yet the answer is about the argument, so arguments are checked
    // before sign-in. It is a bare string, not an object with kind and message.
    const auto no_id = send("auth_revoke_device", "{}");
    ASSERT_TRUE(no_id.is_string()) << no_id;
    EXPECT_EQ(no_id.get<std::string>().rfind("invalid args `id`", 0), 0u) << no_id;
}

TEST_F(AccountLists, RemovingAMethodAnswersTheServicesWord) {
    stored_session(now());
    struct Case {
        int status;
        const char* body;
        const char* word;
    };
    // 404 and 204 both mean the method is gone, so both count as removed. 403 becomes confirmFirst
    // with this error text; the 403 with "nope" below stays an error.
    for (const Case& c : {Case{409, "{}", "lastMethod"},
                          Case{403, R"({"error":"recent sign-in required"})", "confirmFirst"},
                          Case{404, "{}", "removed"}, Case{204, "", "removed"}}) {
        service.auth().script("/auth/identities/i-1", answer(c.status, c.body));
        EXPECT_EQ(send("auth_remove_identity", id_payload("i-1")), c.word) << c.status;
    }
    service.auth().script("/auth/identities/i-1", answer(403, R"({"error":"nope"})"));
    const auto refused = send("auth_remove_identity", id_payload("i-1"));
    EXPECT_NE(refused["message"].get<std::string>().find(
                  "could not remove that sign-in method (403): nope"),
              std::string::npos)
        << refused;
}

}  // namespace
