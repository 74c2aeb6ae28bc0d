/*
 * Exercises Sign in with Apple from the challenge to the signed-in state, over both ways a code
 * can return: pasted through apple_complete, or delivered to the loopback listener that apple_wait
 * serves. begin leaves a pending challenge and gives its state, for which mint_handoff then makes
 * a code. Calls that block run through send or std::async, so the test thread can paste, cancel or
 * answer meanwhile. status and challenge show whether the attempt completed, stayed pending or was
 * dropped.
 */
#include <gtest/gtest.h>

#include "auth/tests/sign_in_flow_fixture.hpp"
#include "test_support/eventually.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;

class AppleSignIn : public SignInFlowTest {
protected:
    // Begins a sign-in and answers the challenge's state.
    std::string begin() {
        auto url = state->apple_begin();
        EXPECT_TRUE(url) << (url ? "" : url.error().debug());
        EXPECT_EQ(url.value_or(""), next_link());
        return service.auth().newest_challenge().value_or("");
    }
};

TEST_F(AppleSignIn, TheLinkAndTheChallenge) {
    const std::string s = begin();
    // The recorded call has five characters in front of the link.
    const std::string link = platform.calls().back().substr(5);
    EXPECT_EQ(link, service.base() +
                        "/auth/authorize?response_type=code%20id_token&response_mode=form_post"
                        "&client_id=services-1&redirect_uri=" +
                        percent_encode(service.base() + "/auth/apple/web-callback") +
                        "&scope=name%20email&state=" + s + "&nonce=nonce-1");
    const auto challenge = service.requests("/auth/web-challenge");
    ASSERT_EQ(challenge.size(), 1u);
    EXPECT_TRUE(challenge[0].target.starts_with("/auth/web-challenge?loopback_port="))
        << challenge[0].target;
    ASSERT_TRUE(state->challenge());
    // The comparison is exact, so the test clock must not move between begin and this check.
    EXPECT_EQ(state->challenge()->expires_at_ms, now() + 600'000);
}

TEST_F(AppleSignIn, PastedCodes) {
    // Accepted are a bare code with whitespace around it, a loopback address with the matching
    // state, and the app's own scheme without a state. Refused are text with a space inside, a
    // loopback address with the path /p, and a state that is not the pending one.
    const struct {
        // Captureless lambdas convert to this function pointer, which lets each row build its text
        // from a code minted at run time.
        std::string (*text)(const std::string& code, const std::string& state);
        bool accepted;
    } cases[] = {
        {[](const std::string& c, const std::string&) { return " " + c + "\n"; }, true},
        {[](const std::string& c, const std::string& s) {
             return "http://127.0.0.1:5555/?code=" + c + "&state=" + s;
         },
         true},
        {[](const std::string& c, const std::string&) { return "quorvane://auth?code=" + c; },
         true},
        {[](const std::string&, const std::string&) { return std::string("a b"); }, false},
        {[](const std::string& c, const std::string&) {
             return "http://127.0.0.1:5555/p?code=" + c;
         },
         false},
        {[](const std::string& c, const std::string&) {
             return "quorvane://auth?code=" + c + "&state=other";
         },
         false},
    };
    for (const auto& c : cases) {
        // Each round starts signed out, so a signedIn status can only come from this round's
        // paste.
        state->sign_out();
        const std::string s = begin();
        const std::string code = service.auth().mint_handoff(s);
        const std::string text = c.text(code, s);
        auto done = state->apple_complete(text);
        EXPECT_EQ(static_cast<bool>(done), c.accepted) << text;
        if (c.accepted) {
            EXPECT_EQ(state->status()["state"], "signedIn") << text;
            EXPECT_FALSE(state->challenge());
        } else {
            EXPECT_EQ(done.error().text(), "that is not a Quorvane sign-in code");
            EXPECT_EQ(state->status()["state"], "signedOut");
            // Still pending: the right code may be pasted now.
            EXPECT_TRUE(state->apple_complete(code)) << text;
        }
    }
}

TEST_F(AppleSignIn, RefusedPastes) {
    // Without a lifetime every paste counts as too late; the challenge goes.
    service.auth().challenge_expires_in(std::nullopt);
    std::string s = begin();
    auto late = state->apple_complete(service.auth().mint_handoff(s));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "that sign-in has expired — start Sign in with Apple again");
    // Even a bare word now gets the not-waiting answer, which shows that the late paste dropped
    // the challenge.
    auto gone = state->apple_complete("CODE");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(),
              "start Sign in with Apple first — this app is not waiting for a code");

    // A Google sign-in that began forgets the Apple challenge.
    service.auth().challenge_expires_in(600);
    s = begin();
    // sign_in_google blocks until its browser flow ends, so it runs on another thread; next_link
    // waits for it to open its page, by which time the Apple challenge has been cleared.
    auto google = std::async(std::launch::async, [&] { return state->sign_in_google(); });
    next_link();
    auto refused = state->apple_complete(service.auth().mint_handoff(s));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "start Sign in with Apple first — this app is not waiting for a code");
    // Ends the Google flow so that the get below returns, with a failure.
    state->auth_cancel_sign_in();
    EXPECT_FALSE(google.get());

    // A code minted for an older challenge is refused by the service.
    const std::string older = begin();
    begin();
    // The bare code carries no state, so the app cannot tell that it belongs to the older
    // challenge; the service has to refuse it.
    auto other = state->apple_complete(service.auth().mint_handoff(older));
    ASSERT_FALSE(other);
    EXPECT_EQ(state->status()["state"], "signedOut");
}

TEST_F(AppleSignIn, AnUnreachableServiceKeepsTheChallengeForAnotherPaste) {
    // A second fake that can be destroyed mid-flow: the code is minted while it runs, and the
    // exchange then finds nothing listening.
    auto elsewhere = std::make_unique<quorvane::testing::ServiceFake>();
    state = flow_state(elsewhere->base());
    ASSERT_TRUE(state->apple_begin());
    next_link();
    const std::string code =
        elsewhere->auth().mint_handoff(elsewhere->auth().newest_challenge().value_or(""));
    elsewhere.reset();
    auto failed = state->apple_complete(code);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(state->challenge());
    // A refusal that is not retryable uses the challenge up.
    state = flow_state();
    const std::string s = begin();
    service.auth().script("/auth/handoff", answer(400, R"({"error":"bad code"})"));
    EXPECT_FALSE(state->apple_complete(service.auth().mint_handoff(s)));
    EXPECT_FALSE(state->challenge());
}

TEST_F(AppleSignIn, LoopbackWait) {
    service.auth().challenge_expires_in(std::nullopt);  // the loopback still completes
    const Sent begun = send("auth_apple_begin").get();
    ASSERT_TRUE(begun.ok) << begun.json;
    const std::string s = service.auth().newest_challenge().value_or("");
    // "/auth/web-challenge?loopback_port=" is 34 characters long, so the port number starts at
    // index 34.
    const std::string port_text = service.requests("/auth/web-challenge")[0].target.substr(34);
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    auto waited = send("auth_apple_wait");
    // A callback with the wrong state gets the not-finished page and does not end the wait, so the
    // right one can still follow.
    EXPECT_EQ(get(port, "/?code=x&state=other"), answered(ending_page(Ending::NotFinished)));
    EXPECT_EQ(get(port, "/?code=" + service.auth().mint_handoff(s) + "&state=" + s),
              answered(ending_page(Ending::SignedIn)));
    const Sent done = waited.get();
    ASSERT_TRUE(done.ok) << done.json;
    EXPECT_EQ(done.json["state"], "signedIn");
    // The listener was taken: a second wait answers at once.
    EXPECT_EQ(send("auth_apple_wait").get().json["state"], "signedIn");
}

TEST_F(AppleSignIn, CancellingEndsTheWaitQuietly) {
    begin();
    auto waited = send("auth_apple_wait");
    EXPECT_EQ(send("auth_cancel_sign_in").get().json, nullptr);
    // Bounded, so a wait that ignores the cancel fails the test here and does not hang in get.
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    const Sent done = waited.get();
    // A cancelled wait is not an error: it answers the status, which is signedOut.
    EXPECT_TRUE(done.ok) << done.json;
    EXPECT_EQ(done.json["state"], "signedOut");
    // The cancel dropped the challenge too, so there is nothing left to paste into.
    auto pasted = state->apple_complete("CODE");
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().text(), "start Sign in with Apple first — this app is not waiting for a code");
}

TEST_F(AppleSignIn, PasteWhileTheWaitBlocks) {
    const std::string s = begin();
    auto waited = send("auth_apple_wait");
    const Sent pasted =
        send("auth_apple_complete", nlohmann::json{{"code", service.auth().mint_handoff(s)}}.dump())
            .get();
    ASSERT_TRUE(pasted.ok) << pasted.json;
    EXPECT_EQ(pasted.json["state"], "signedIn");
    // The paste also ends the wait, which reports the session the paste led to.
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(waited.get().json["state"], "signedIn");

    const Sent missing = send("auth_apple_complete").get();
    EXPECT_FALSE(missing.ok);
    // Still only the first paste's request: the call without a code failed before reaching the
    // service.
    EXPECT_EQ(service.requests("/auth/handoff").size(), 1u);
}

// A wait that starts while a pasted code is still being exchanged finds the
// challenge taken; it answers once the exchange has ended, with what it led
// to, rather than the signed-out state of the moment.
TEST_F(AppleSignIn, AWaitDuringAPastedExchangeAnswersWhatItLedTo) {
    const std::string s = begin();
    quorvane::testing::AuthAnswer held;
    held.status = 0;
    // Keeps the exchange open until let_held_go below.
    held.hold = true;
    service.auth().script("/auth/handoff", held);
    auto pasted = send("auth_apple_complete", nlohmann::json{{"code", service.auth().mint_handoff(s)}}.dump());
    // The wait must start after the exchange has begun, or it could find the challenge still
    // pending and test another case.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return service.requests("/auth/handoff").size() == 1; }));
    auto waited = send("auth_apple_wait");
    service.auth().let_held_go();
    const Sent done = pasted.get();
    ASSERT_TRUE(done.ok) << done.json;
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(waited.get().json["state"], "signedIn");
}

TEST_F(AppleSignIn, ConfirmTheSignedInAccount) {
    const StoredSession before = stored_session(now());
    // Built again after the record is stored, so this state starts out signed in.
    state = flow_state();
    auto confirmed = send("auth_confirm_apple");
    next_link();
    const std::string s = service.auth().newest_challenge().value_or("");
    const auto port = static_cast<std::uint16_t>(
        std::stoi(service.requests("/auth/web-challenge").back().target.substr(34)));
    // A confirmation is not stored as the pending sign-in: pasting cannot complete it.
    EXPECT_FALSE(state->challenge());
    EXPECT_EQ(get(port, "/?code=" + service.auth().mint_handoff(s) + "&state=" + s),
              answered(ending_page(Ending::SignedIn)));
    EXPECT_EQ(confirmed.get().json, "confirmed");
    // Confirming adopts the newly issued session, so the token changes though the account is the
    // same.
    EXPECT_NE(state->stored()->refresh_token, before.refresh_token);
    // The exchange asks for an existing account only, so confirming is not a request to sign up.
    EXPECT_EQ(service.requests("/auth/handoff").back().json()["existing_only"], true);
}

}  // namespace
