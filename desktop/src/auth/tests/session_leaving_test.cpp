/*
 * Follows an account session to its end or replacement: deleting the account, signing out,
 * adopting a new sign-in, and the commands that reach these through a dispatcher. Tests store or
 * route a session, script the service's answer where a particular one is needed, then check the
 * state, the keychain record, the journal and the requests the service received. The session epoch
 * starts at 0 and goes up with an adopted sign-in or a sign-out, so a caller that holds an
 * outdated epoch can be turned away.
 */
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

#include "auth/commands.hpp"
#include "auth/tests/session_fixture.hpp"
#include "dispatch/dispatcher.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;
using quorvane::shell::headless::KeychainOp;
using quorvane::testing::AuthAnswer;

using Leaving = SessionTest;

AuthAnswer answer(int status, std::string body = "{}") {
    AuthAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

TEST_F(Leaving, DeletionOutcomesMarkTheJournal) {
    struct Case {
        int status;
        std::optional<DeleteState> mark;
        std::string error;  // empty: success
    };
    // A 404 counts as confirmed because the account is no longer there. A 502 leaves open whether
    // the deletion went through, so it is marked unknown, while a 500 is taken as a refusal and
    // leaves no mark.
    const Case cases[] = {
        {204, DeleteState::Confirmed, ""},
        {404, DeleteState::Confirmed, ""},
        {502, DeleteState::Unknown, "could not reach the server"},
        {500, std::nullopt, "could not delete the account (500)"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that nothing the previous state held in memory affects this
        // one.
        auto fresh = make();
        stored_session(now());
        service.auth().script("/me", answer(c.status));
        auto deleted = fresh->delete_account_on_server();
        EXPECT_EQ(deleted ? std::string() : deleted.error().text(), c.error) << c.status;
        const auto parts = owed->read();
        EXPECT_EQ(parts.deleted_account ? std::optional(parts.deleted_account->state) : std::nullopt, c.mark) << c.status;
        // The journal is shared by all the cases. Without this, the 500 case would find the mark
        // of the 502 before it.
        ASSERT_TRUE(owed->update([](OwedParts& p) { p.deleted_account.reset(); }));
    }
}

TEST_F(Leaving, ADeletionThatTimesOutIsConfirmedByALaterRefusedRenewal) {
    budgets.long_call = Within{Millis(150), Millis(200), Millis(200)};  // no second try fits
    // The fixture's state was built with the earlier budgets, so it is replaced for the shorter
    // ones to apply.
    state = make();
    stored_session(now());
    int confirmed = 0;
    state->on_deletion_confirmed([&] { confirmed += 1; });
    AuthAnswer held;
    // The service takes the request and gives no answer, so the client cannot tell whether the
    // account was deleted.
    held.hang = true;
    service.auth().script("/me", held);
    auto deleted = state->delete_account_on_server();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), quorvane::error::BridgeError::offline("could not reach the server"));
    EXPECT_EQ(owed->read().deleted_account->state, DeleteState::Unknown);

    advance(3'600'000);  // the access token has lapsed
    // With the deletion marked unknown, a refused renewal settles the question: the mark becomes
    // confirmed, the callback runs once and the stored session is dropped.
    service.auth().script("/auth/refresh", answer(401, R"({"error":"unknown session"})"));
    EXPECT_TRUE(std::holds_alternative<SignedOut>(state->current_bearer_with_margin(0).second));
    EXPECT_EQ(owed->read().deleted_account->state, DeleteState::Confirmed);
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(state->stored());
}

TEST_F(Leaving, SigningOutIsLocalFirstAndSendsTheRefreshTokenAlone) {
    const StoredSession s = stored_session(now());
    // The stored record has no access token, so asking for one forces a renewal, which also
    // replaces the refresh token.
    ASSERT_TRUE(std::holds_alternative<std::string>(state->current_bearer_with_margin(0).second));
    // Read before signing out, which clears the session. The logout has to carry this newer token,
    // not the one first stored.
    const auto refreshed = state->stored()->refresh_token;
    state->sign_out();
    EXPECT_FALSE(record());
    EXPECT_EQ(state->session_epoch(), 1u);
    const auto logouts = service.requests("/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].json()["refresh_token"], refreshed);
    EXPECT_EQ(logouts[0].header("authorization"), "");
    EXPECT_NE(refreshed, s.refresh_token);
}

TEST_F(Leaving, EndingAnotherAccountsOrAnOlderEpochsSessionChangesNothing) {
    stored_session(now());
    // The account differs here, and in the next call the epoch does: 5 against the current 0. Both
    // return false and send nothing, so the single revocation counted at the end belongs to
    // sign_out_if(0).
    EXPECT_FALSE(state->end_session_of("11111111-1111-4111-8111-111111111111"));
    EXPECT_FALSE(state->sign_out_if(5));
    EXPECT_TRUE(state->stored());
    EXPECT_TRUE(state->sign_out_if(0));
    EXPECT_FALSE(state->stored());
    EXPECT_EQ(service.auth().revoked().size(), 1u);
}

TEST_F(Leaving, NamingNobodyHidesTheSessionUntilTheGuardGoes) {
    auto cell = std::make_shared<quorvane::sync::SessionCell>();
    state->install_session_cell(cell);
    stored_session(now());
    // Loads the session first, so that there is one for the guard to hide.
    ASSERT_TRUE(state->stored());
    {
        // The guard needs a name: as an unnamed temporary it would be destroyed at the end of this
        // statement and the session would show again. The keychain record is untouched meanwhile;
        // only the published session changes.
        auto nobody = state->name_nobody();
        EXPECT_EQ(cell->get().state, quorvane::sync::Session::State::SignedOut);
        EXPECT_TRUE(record());
    }
    EXPECT_EQ(cell->get().state, quorvane::sync::Session::State::SignedIn);
}

TEST_F(Leaving, ASignInIsAdoptedAndAPendingOfferComesFirst) {
    // Set after the state was built, and still seen, because the state asks for the ids through
    // the fixture's lambda.
    ids.google_client_id = "client";
    int changed = 0;
    state->install_on_session_changed([&] { changed += 1; });
    ASSERT_TRUE(state->route(signed_in_answer(), google_proof()));
    EXPECT_EQ(state->session_epoch(), 1u);
    EXPECT_EQ(changed, 1);
    auto status = state->status();
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.items()) keys.push_back(key);
    // Compared as a list, so an added, missing or reordered key fails the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"state", "userId", "email", "provider", "maskedEmail", "linkProvider",
                                              "linkArmed", "linkNotAttachedProvider", "googleConfigured",
                                              "appleConfigured", "devicePubkeyHex", "supported", "accountDigest",
                                              "lastAccountDigest"}));
    EXPECT_EQ(status["state"], "signedIn");
    EXPECT_EQ(status["googleConfigured"], true);
    EXPECT_EQ(status["appleConfigured"], false);
    EXPECT_EQ(status["accountDigest"].get<std::string>().size(), 64u);

    // The session adopted above is still there, but the pending offer takes precedence in the
    // status, so userId is null. The provider comes from the proof.
    ASSERT_TRUE(state->route({LoginOutcome::NeedsLink{"a***@x", ""}}, google_proof()));
    status = state->status();
    EXPECT_EQ(status["state"], "needsLink");
    EXPECT_EQ(status["linkProvider"], "google");
    EXPECT_EQ(status["userId"], nullptr);

    // An armed offer is linked after the next sign-in; a failed link is
    // named in the status, and the sign-in stands.
    auto armed = *state->offer();
    armed.armed = true;
    state->set_offer(armed);
    // The service refuses the link, which must not undo the sign-in that came before it.
    service.auth().script("/auth/link", answer(409));
    ASSERT_TRUE(state->route(signed_in_answer(), google_proof()));
    status = state->status();
    EXPECT_EQ(status["state"], "signedIn");
    EXPECT_EQ(status["linkNotAttachedProvider"], "google");
    EXPECT_EQ(service.requests("/auth/link").size(), 1u);
    EXPECT_EQ(service.auth().revoked().size(), 1u);  // the replaced session's token

    auto refused = state->route({LoginOutcome::NoAccount{}}, google_proof());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "auth: that sign-in could not be completed");
}

TEST_F(Leaving, ASignInWhoseSaveFailsIsRevokedAndChangesNothing) {
    // Only writing fails. The sign-in itself succeeds at the service, and the trouble starts when
    // it is to be saved.
    platform.keychain().fail_on(KeychainOp::Set, "auth-session", "locked");
    const LoginOutcome outcome = signed_in_answer();
    const std::string issued = std::get<LoginOutcome::Session>(outcome.value).response.tokens.refresh_token;
    auto adopted = state->route(outcome, google_proof());
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.error().kind(), "auth");
    // The service had already issued these tokens, so without the revocation a session that this
    // device never kept would stay valid.
    EXPECT_EQ(service.auth().revoked(), std::vector<std::string>{issued});
    EXPECT_EQ(state->status()["state"], "signedOut");
    EXPECT_EQ(state->session_epoch(), 0u);
}

TEST(BuildValues, TheEnvironmentNeverReplacesTheBuiltValue) {
    ::setenv("QUORVANE_GOOGLE_CLIENT_ID", "from-the-environment", 1);
    ::setenv("QUORVANE_APPLE_SERVICES_ID", "from-the-environment", 1);
    EXPECT_EQ(google::client_id(), "");
    EXPECT_EQ(apple::services_id(), "");
    ::unsetenv("QUORVANE_GOOGLE_CLIENT_ID");
    ::unsetenv("QUORVANE_APPLE_SERVICES_ID");
    // The last argument decides whether the environment counts at all. With true, a non-empty
    // value from it wins and an empty one falls back to the built value; with false it is ignored.
    EXPECT_EQ(provider_id("env", "built", true), "env");
    EXPECT_EQ(provider_id("", "built", true), "built");
    EXPECT_EQ(provider_id("env", "built", false), "built");
}

// The commands over a dispatcher of their own.
class SignOutCommand : public SessionTest {
protected:
    // The registry and the sink come before the dispatcher, whose initializer uses them.
    quorvane::dispatch::StateRegistry states;
    quorvane::dispatch::RecordingEventSink events;
    quorvane::dispatch::Dispatcher dispatcher{quorvane::dispatch::Services{states, events}};

    void SetUp() override { ASSERT_TRUE(register_commands(dispatcher)); }
    nlohmann::json send(const std::string& command) {
        // The state is registered at the first command, not in SetUp, so a test can still replace
        // it beforehand. A replacement after that would not reach the commands.
        if (!states.get<AuthState>()) states.manage(state);
        // A promise cannot be copied, so the reply lambda shares ownership of it and keeps it
        // alive until it is called.
        auto promise = std::make_shared<std::promise<quorvane::dispatch::Reply>>();
        auto reply = promise->get_future();
        quorvane::dispatch::guarded(dispatcher, quorvane::dispatch::Call{
                                                    command, quorvane::dispatch::Payload::json("{}"), "main",
                                                    quorvane::dispatch::Responder([promise](quorvane::dispatch::Reply r) {
                                                        promise->set_value(std::move(r));
                                                    })});
        // Blocks until the command has replied, which lets the tests treat it as a plain call.
        return nlohmann::json::parse(reply.get().json);
    }
};

TEST_F(SignOutCommand, OfflineStillSignsOut) {
    // Nothing is expected to listen at this address, so the logout cannot be delivered. The local
    // record must be gone all the same.
    state = make("http://127.0.0.1:1");
    stored_session(now());
    EXPECT_EQ(send("auth_sign_out")["state"], "signedOut");
    EXPECT_FALSE(record());
    EXPECT_EQ(send("auth_status")["state"], "signedOut");
}

TEST_F(SignOutCommand, TwoAtOnceLeaveOneBusy) {
    stored_session(now());
    AuthAnswer held;
    held.status = 0;
    // Holds the logout open at the service, which keeps the first sign-out in progress until
    // let_held_go.
    held.hold = true;
    service.auth().script("/auth/logout", held);
    // Runs on another thread because send blocks until its reply. The loop below waits for the
    // logout to reach the service, so the second command surely comes while the first is under
    // way.
    auto first = std::async(std::launch::async, [&] { return send("auth_sign_out"); });
    while (service.requests("/auth/logout").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto second = send("auth_sign_out");
    // Has to come before first.get(), which would otherwise wait for an answer that is being held
    // back.
    service.auth().let_held_go();
    EXPECT_EQ(second["kind"], "busy");
    EXPECT_EQ(second["message"], "busy: already leaving: SigningOut");
    EXPECT_EQ(first.get()["state"], "signedOut");
    EXPECT_EQ(service.requests("/auth/logout")[0].header("authorization"), "");
    // Signed out already: the status, nothing sent.
    EXPECT_EQ(send("auth_sign_out")["state"], "signedOut");
    EXPECT_EQ(service.requests("/auth/logout").size(), 1u);
}

}  // namespace

namespace {

TEST_F(SignOutCommand, RetryingASessionReadAsksTheKeychainAtOnce) {
    // The refused read starts a back-off. The session stored afterwards therefore stays unseen by
    // auth_status, though the keychain would now answer, until the retry command reads again
    // without waiting.
    platform.keychain().refuse_user(true);
    EXPECT_EQ(send("auth_status")["state"], "sessionUnreadable");
    platform.keychain().refuse_user(false);
    stored_session(now());
    EXPECT_EQ(send("auth_status")["state"], "sessionUnreadable");  // inside its back-off
    EXPECT_EQ(send("auth_retry_session_read")["state"], "signedIn");
}

}  // namespace
