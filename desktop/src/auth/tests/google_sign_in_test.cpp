/*
 * Drives Google sign-in from command to stored session, with the test playing the browser. A
 * command is started, next_link() hands over the link it opened, and get() calls the local
 * redirect port as the browser would. The reply is collected after that, because the flow waits
 * for the redirect. The service fake answers the token exchange and the account login, and its
 * recorded requests show what was sent. Cancelling, link offers and confirmations are tested along
 * the same path, on the fixture's state, platform and service.
 */
#include <gtest/gtest.h>

#include "auth/tests/sign_in_flow_fixture.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;

using GoogleSignIn = SignInFlowTest;

TEST_F(GoogleSignIn, PlayingTheBrowserSignsIn) {
    auto reply = send("auth_sign_in_google");
    const std::string link = next_link();
    ASSERT_TRUE(
        link.starts_with(service.base() + "/o/oauth2/v2/auth?client_id=client-1&redirect_uri="));
    EXPECT_NE(link.find("&scope=openid%20email%20profile&"), std::string::npos);
    const QueryPairs pairs = link_pairs(link);
    std::vector<std::string> keys;
    for (const auto& [k, v] : pairs) keys.push_back(k);
    // The comparison is on the whole list, so an added, missing or reordered parameter fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                              "code_challenge", "code_challenge_method", "state",
                                              "prompt"}));
    EXPECT_EQ(param(pairs, "response_type"), "code");
    EXPECT_EQ(param(pairs, "code_challenge_method"), "S256");
    EXPECT_EQ(param(pairs, "prompt"), "select_account");
    EXPECT_EQ(param(pairs, "state")->size(), 43u);
    // An S256 challenge is a SHA-256 digest in unpadded base64url: 256 bits at 6 bits a character
    // need 43 characters.
    EXPECT_EQ(param(pairs, "code_challenge")->size(), 43u);
    const std::uint16_t port = redirect_port(link);
    EXPECT_EQ(param(pairs, "redirect_uri"), "http://127.0.0.1:" + std::to_string(port));

    // Neither a stray browser request nor a redirect with the wrong state may end the flow. Both
    // get a page and the listener keeps waiting, which the genuine redirect two lines down depends
    // on.
    EXPECT_EQ(get(port, "/favicon.ico"), answered(head_only_page()));
    EXPECT_EQ(get(port, "/?state=stale&code=c"), answered(ending_page(Ending::NotFinished)));
    EXPECT_EQ(get(port, google_redirect(link)), answered(ending_page(Ending::SignedIn)));

    const Sent sent = reply.get();
    ASSERT_TRUE(sent.ok) << sent.json;
    EXPECT_EQ(sent.json["state"], "signedIn");
    // The token endpoint checked the verifier against the challenge and saw
    // the link's redirect address again.
    const auto token = service.requests("/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_NE(token[0].body.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port)),
              std::string::npos);
    EXPECT_EQ(token[0].header("content-type"), "application/x-www-form-urlencoded");
    const auto login = service.requests("/auth/login");
    ASSERT_EQ(login.size(), 1u);
    const auto body = login[0].json();
    EXPECT_EQ(body["provider"], "google");
    EXPECT_EQ(body["identity_token"], "id-token");
    EXPECT_EQ(body["force_new_account"], false);
    // A plain sign-in leaves this field out altogether; the Confirmations test expects it to be
    // true.
    EXPECT_FALSE(body.contains("existing_only"));
    EXPECT_EQ(body["platform"], "linux");
    EXPECT_EQ(body["client"], "desktop");
    EXPECT_TRUE(body.contains("device_pubkey"));
}

// Each case fails at a different point: an error in the redirect, an empty code, or a token reply
// that can't be used. The browser page and the error text are checked separately, because
// access_denied shows Cancelled while server_error shows NotFinished.
TEST_F(GoogleSignIn, RefusalsLeaveTheUserSignedOut) {
    const struct {
        std::string redirect;  // "" plays Google's own redirect
        std::optional<std::string> token_answer;
        Ending page;
        std::string message;
    } cases[] = {
        {"&error=access_denied", std::nullopt, Ending::Cancelled,
         "Google refused the sign-in: access_denied"},
        {"&error=server_error&error_description=x", std::nullopt, Ending::NotFinished,
         "Google refused the sign-in: server_error"},
        {"&code=", std::nullopt, Ending::NotFinished, "the browser came back without a code"},
        {"", R"({"error":"x","error_description":null})", Ending::NotFinished,
         "Google refused the sign-in: no id_token in the reply"},
        {"", "not json", Ending::NotFinished, "Google sent a reply we could not read"},
    };
    for (const auto& c : cases) {
        // Scripted before the flow starts, so the answer is already waiting when the code is
        // exchanged. The first three cases have none, as they fail on the redirect itself.
        if (c.token_answer) service.google().script({400, *c.token_answer});
        // sign_in_google() blocks until the redirect arrives, so it needs its own thread while
        // this one plays the browser.
        auto run = std::async(std::launch::async, [&] { return state->sign_in_google(); });
        const std::string link = next_link();
        // A hand-made redirect echoes the link's own state, for example
        // "/?state=<state>&error=access_denied". With any other state it would be treated as stale
        // and the flow would go on waiting.
        const std::string target =
            c.redirect.empty()
                ? google_redirect(link)
                : "/?state=" + param(link_pairs(link), "state").value_or("") + c.redirect;
        EXPECT_EQ(get(redirect_port(link), target), answered(ending_page(c.page))) << c.message;
        auto result = run.get();
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().kind(), "auth");
        EXPECT_EQ(result.error().text(), c.message);
        EXPECT_EQ(state->status()["state"], "signedOut");
    }
    // Checked once after the loop: none of the five failures got as far as the account service.
    EXPECT_TRUE(service.requests("/auth/login").empty());
}

// A second Google sign-in is turned away while one waits, but Apple's begin takes over and ends
// the waiting one. Both outcomes are checked from the side of the flow that loses.
TEST_F(GoogleSignIn, BusySupersededAndCancelled) {
    auto first = send("auth_sign_in_google");
    const std::string link = next_link();
    const Sent second = send("auth_sign_in_google").get();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.json["kind"], "busy");
    EXPECT_EQ(second.json["message"], "busy: a sign-in is already in progress");
    // A zero wait only asks whether the reply is there, so this shows the refused second attempt
    // left the first one running.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Starting Sign in with Apple ends the waiting Google flow.
    const Sent apple = send("auth_apple_begin").get();
    ASSERT_TRUE(apple.ok) << apple.json;
    const Sent ended = first.get();
    EXPECT_FALSE(ended.ok);
    EXPECT_EQ(ended.json["message"], "auth: sign-in cancelled");

    auto again = send("auth_sign_in_google");
    next_link();
    next_link();  // the Apple link came first
    EXPECT_EQ(send("auth_cancel_sign_in").get().json, nullptr);
    // Waiting with a limit makes a flow that ignores the cancel fail at this line; get() alone
    // would block without end.
    ASSERT_EQ(again.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(again.get().json["message"], "auth: sign-in cancelled");
    // No Apple challenge is left over from the earlier begin once the later flow has been
    // cancelled.
    EXPECT_FALSE(state->challenge());
}

TEST_F(GoogleSignIn, CancelWithNothingRunningOnlyMovesTheFlowNumber) {
    const std::uint64_t before = state->begin_flow().second;
    const auto status = state->status();
    state->auth_cancel_sign_in();
    EXPECT_EQ(state->status(), status);
    // The cancel takes one number and this begin_flow() the next: if before is 7, the cancel moves
    // to 8 and this call returns 9.
    EXPECT_EQ(state->begin_flow().second, before + 2);
}

TEST_F(GoogleSignIn, NotConfiguredOpensNothing) {
    ids = {};
    const Sent google = send("auth_sign_in_google").get();
    EXPECT_EQ(google.json["message"],
              "auth: Sign in with Google is not configured in this build — set "
              "QUORVANE_GOOGLE_CLIENT_ID to the Google "
              "*Desktop* OAuth client id.");
    const Sent apple = send("auth_apple_begin").get();
    EXPECT_EQ(apple.json["message"],
              "auth: Sign in with Apple is not configured in this build — set "
              "QUORVANE_APPLE_SERVICES_ID and register the "
              "callback against the Services ID in the Apple Developer portal.");
    // Both commands must stop at the missing ids, before a browser is opened or the service is
    // asked for a challenge.
    for (const auto& call : platform.calls()) EXPECT_FALSE(call.starts_with("open ")) << call;
    EXPECT_TRUE(service.requests("/auth/web-challenge").empty());
}

// Walks one offer through its three answers: arm the link, keep a separate account, or cancel. The
// steps build on each other, since the later offers are made from whatever session the earlier
// step left.
TEST_F(GoogleSignIn, LinkOfferAndItsAnswers) {
    const std::string candidate =
        R"({"link_candidate":true,"masked_email":"a***@example.com","provider":"apple"})";
    // The login is scripted to answer 409 with a link candidate. That is not a failure to the
    // caller: the command replies ok with needsLink, and the browser page sends the user back to
    // the app.
    auto offered = [&] {
        service.auth().script("/auth/login", answer(409, candidate));
        auto reply = send("auth_sign_in_google");
        const std::string link = next_link();
        EXPECT_EQ(get(redirect_port(link), google_redirect(link)), answered(finish_in_app_page()));
        return reply.get();
    };
    const Sent first = offered();
    ASSERT_TRUE(first.ok) << first.json;
    EXPECT_EQ(first.json["state"], "needsLink");
    EXPECT_EQ(first.json["maskedEmail"], "a***@example.com");
    EXPECT_EQ(first.json["linkArmed"], false);

    EXPECT_EQ(send("auth_link_existing").get().json["linkArmed"], true);
    // Arming twice is allowed and leaves the offer armed.
    EXPECT_EQ(send("auth_link_existing").get().json["linkArmed"], true);
    // The next sign-in's session attaches the offered identity; a failing
    // link is reported.
    service.auth().script("/auth/link", answer(500, R"({"error":"down"})"));
    auto signed_in = send("auth_sign_in_google");
    const std::string link = next_link();
    get(redirect_port(link), google_redirect(link));
    const Sent after = signed_in.get();
    EXPECT_EQ(after.json["state"], "signedIn");
    // The sign-in itself still succeeds when attaching fails. The name reported is the provider
    // that was signed in with, not the "apple" of the candidate.
    EXPECT_EQ(after.json["linkNotAttachedProvider"], "google");
    EXPECT_EQ(service.requests("/auth/link").size(), 1u);

    // Keeping a separate account replays the offered proof as a new account.
    state->sign_out();
    offered();
    const Sent separate = send("auth_link_separate").get();
    ASSERT_TRUE(separate.ok) << separate.json;
    EXPECT_EQ(separate.json["state"], "signedIn");
    EXPECT_EQ(service.requests("/auth/login").back().json()["force_new_account"], true);

    offered();
    // The session from the separate account is still there, so cancelling the offer falls back to
    // signedIn and clears the masked email.
    const Sent cancelled = send("auth_link_cancel").get();
    EXPECT_EQ(cancelled.json["state"], "signedIn");
    EXPECT_EQ(cancelled.json["maskedEmail"], nullptr);
    // Cancelling with no offer left succeeds as well, whereas the two calls below need an offer
    // and report its absence, each in its own words.
    EXPECT_EQ(send("auth_link_cancel").get().json["state"], "signedIn");

    EXPECT_EQ(send("auth_link_existing").get().json["message"],
              "auth: there is no sign-in waiting to be linked");
    EXPECT_EQ(send("auth_link_separate").get().json["message"],
              "auth: there is no sign-in waiting");
}

TEST_F(GoogleSignIn, SeparateAccountKeepsTheOfferOnlyAfterARetryableFailure) {
    // Nothing is expected to listen on port 1, so the login fails without an answer. That may
    // pass, so the offer stays for another try.
    auto unreachable = make("http://127.0.0.1:1");
    unreachable->set_offer(Offer{"a***@example.com", "google", google_proof(), false});
    EXPECT_FALSE(unreachable->link_separate());
    EXPECT_TRUE(unreachable->offer());

    state->set_offer(Offer{"a***@example.com", "google", google_proof(), false});
    // A 400 is a definite refusal of this proof, so repeating it would be pointless and the offer
    // is dropped.
    service.auth().script("/auth/login", answer(400, R"({"error":"bad"})"));
    EXPECT_FALSE(state->link_separate());
    EXPECT_FALSE(state->offer());
}

// A confirmation repeats the browser sign-in for a user who is already signed in, and compares the
// account that answers with the stored one. The session must be stored before flow_state() builds
// the state, which then starts out signed in.
TEST_F(GoogleSignIn, Confirmations) {
    const StoredSession before = stored_session(now());
    state = flow_state();
    ASSERT_TRUE(state->is_signed_in());

    // Another account answers: nothing changes and its new session is revoked.
    quorvane::testing::FakeAccount other;
    other.user_id = "11111111-2222-4333-8444-555555555555";
    service.auth().sign_in_as(other);
    auto different = send("auth_confirm_google");
    std::string link = next_link();
    EXPECT_EQ(get(redirect_port(link), google_redirect(link)),
              answered(ending_page(Ending::NotFinished)));
    const Sent d = different.get();
    ASSERT_TRUE(d.ok) << d.json;
    // A different account is an ordinary answer, not an error, so the reply is ok and carries a
    // plain string.
    EXPECT_EQ(d.json, "differentAccount");
    EXPECT_EQ(state->stored()->refresh_token, before.refresh_token);
    ASSERT_EQ(service.auth().revoked().size(), 1u);
    // The one revoked token must not be the stored one, or the confirmation would have signed the
    // user out of the account they kept.
    EXPECT_NE(service.auth().revoked()[0], before.refresh_token);
    EXPECT_EQ(service.requests("/auth/login").back().json()["existing_only"], true);

    // The same account: the session is replaced with the fresh one.
    service.auth().sign_in_as({});
    const std::uint64_t epoch = state->session_epoch();
    auto same = send("auth_confirm_google");
    link = next_link();
    EXPECT_EQ(get(redirect_port(link), google_redirect(link)),
              answered(ending_page(Ending::SignedIn)));
    EXPECT_EQ(same.get().json, "confirmed");
    EXPECT_NE(state->stored()->refresh_token, before.refresh_token);
    // The refresh token changes but the epoch doesn't: a confirmation renews the same session and
    // must not look like a new sign-in.
    EXPECT_EQ(state->session_epoch(), epoch);
    // The replaced token is revoked too, so two live sessions don't remain for one account.
    EXPECT_EQ(service.auth().revoked().back(), before.refresh_token);
    EXPECT_FALSE(service.auth().refresh_token_live(before.refresh_token));
}

TEST_F(GoogleSignIn, ConfirmationsThatAdoptNothing) {
    const StoredSession before = stored_session(now());
    state = flow_state();

    // An identity the service would only link: another account, no offer.
    service.auth().script(
        "/auth/login",
        answer(409, R"({"link_candidate":true,"masked_email":"b***@x","provider":"apple"})"));
    auto linked = send("auth_confirm_google");
    std::string link = next_link();
    get(redirect_port(link), google_redirect(link));
    // The same 409 gives a normal sign-in an offer; here it just means the account isn't the one
    // signed in.
    EXPECT_EQ(linked.get().json, "differentAccount");
    EXPECT_FALSE(state->offer());

    // Signing out while the browser is open: what was issued is revoked.
    auto confirming = std::async(std::launch::async, [&] { return state->confirm_google(); });
    link = next_link();
    // The order matters: the link must be open before signing out, and the redirect comes after,
    // so the login completes for a session that no longer exists.
    state->sign_out();
    get(redirect_port(link), google_redirect(link));
    auto result = confirming.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "sign in to do that");
    const auto revoked = service.auth().revoked();
    ASSERT_GE(revoked.size(), 2u);
    // The last revocation is not of the old token, which shows that the session issued too late
    // was given up as well.
    EXPECT_NE(revoked.back(), before.refresh_token);
    EXPECT_EQ(state->status()["state"], "signedOut");
}

// A failed browser launch returns at once, with the platform's reason inside the message, and must
// leave the way free for another sign-in.
TEST_F(GoogleSignIn, BrowserThatCannotOpen) {
    platform.refuse_uris("no handler for https");
    auto failed = state->sign_in_google();
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        failed.error().text(),
        "could not open your browser (no handler for https) — open this link yourself to sign in");
    // The lock went with the flow.
    platform.refuse_uris(std::nullopt);
    auto again = std::async(std::launch::async, [&] { return state->sign_in_google(); });
    next_link();
    // The first link is that of the refused attempt, which was recorded as well. Taking the second
    // one makes sure the new flow is running before it is cancelled.
    next_link();
    state->auth_cancel_sign_in();
    EXPECT_EQ(again.get().error().text(), "sign-in cancelled");
}

// Same refusal as when the session goes away midway. Replies to commands put the error kind,
// "auth: ", in front of the bare text that error().text() gives.
TEST_F(GoogleSignIn, ConfirmationWhileSignedOut) {
    const Sent sent = send("auth_confirm_google").get();
    EXPECT_EQ(sent.json["message"], "auth: sign in to do that");
    const Sent apple = send("auth_confirm_apple").get();
    EXPECT_EQ(apple.json["message"], "auth: sign in to do that");
}

}  // namespace
