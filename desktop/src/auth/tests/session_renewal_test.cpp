/*
 * Runs access-token renewal against a scripted auth service and checks the caller's result, the
 * session held in memory and the keychain record against each other. The usual path is to store a
 * session, script the refresh route's answer, ask for a bearer and count the requests the service
 * recorded. The script has to be set before the call, because the request is made inside it. Where
 * callers must overlap, they run through std::async while the answer is delayed or held. The
 * keepalive is run both as single passes and as a thread with a replaced sleep.
 */
#include <future>
#include <gtest/gtest.h>

#include "auth/keepalive.hpp"
#include "auth/tests/session_fixture.hpp"
#include "test_support/eventually.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;
using quorvane::shell::headless::KeychainOp;
using quorvane::testing::AuthAnswer;

using Renewing = SessionTest;

// In milliseconds, like now() and the stored rotation time: 24 * kHour is 86,400,000, one day.
constexpr std::int64_t kHour = 3'600'000;

// Sets neither a body nor a real HTTP status, yet callers get a token from it: the fake then
// answers with a renewal of its own, and only the timing changes.
AuthAnswer slow_default(int ms) {
    AuthAnswer a;
    a.status = 0;
    a.delay = std::chrono::milliseconds(ms);
    return a;
}

// Folds every outcome other than a token into an empty string. A test that must tell NotRenewed
// from SignedOut has to look at the variant itself.
std::string token_of(const Renewal& r) { return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : ""; }

TEST_F(Renewing, TwoCallersWithAnExpiredTokenMakeOneRequest) {
    stored_session(now());
    // The delay keeps the first request open while the second caller arrives. With an instant
    // answer the second could simply find the new token held, and the sharing would go untested.
    service.auth().script("/auth/refresh", slow_default(300));
    auto first = std::async(std::launch::async, [&] { return state->current_bearer_with_margin(0); });
    auto second = std::async(std::launch::async, [&] { return state->current_bearer_with_margin(0); });
    const std::string a = token_of(first.get().second), b = token_of(second.get().second);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(service.requests("/auth/refresh").size(), 1u);
    // The rotated token is what the keychain holds now, and the held token
    // serves without another request.
    EXPECT_TRUE(service.auth().refresh_token_live(parse_record(*record())->refresh_token));
    EXPECT_EQ(token_of(state->current_bearer_with_margin(0).second), a);
    EXPECT_EQ(service.requests("/auth/refresh").size(), 1u);
    EXPECT_EQ(state->session_epoch(), 0u);  // renewal does not move it
}

TEST_F(Renewing, CallersBehindAFailedRenewalShareItsOutcome) {
    stored_session(now());
    AuthAnswer down;
    down.status = 500;
    // The request is recorded but stays unanswered until let_held_go(), so the test decides when
    // the renewal fails.
    down.hold = true;
    service.auth().script("/auth/refresh", down);
    std::vector<std::future<std::pair<std::uint64_t, Renewal>>> waiting;
    // The returned future has to be kept. Dropping one made by std::async blocks until its task
    // ends, which cannot happen while the answer is held.
    auto call = [&] { return std::async(std::launch::async, [&] { return state->current_bearer_with_margin(0); }); };
    // Goes alone, and the loop after it waits until its request has arrived, so the two later
    // callers cannot be the ones that start the renewal.
    waiting.push_back(call());
    while (service.requests("/auth/refresh").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    waiting.push_back(call());
    waiting.push_back(call());
    // The two late callers find no token and queue behind the renewal in
    // flight before it is answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Must come before the get() calls, which would otherwise wait forever.
    service.auth().let_held_go();
    for (auto& w : waiting) {
        auto [epoch, result] = w.get();
        ASSERT_TRUE(std::holds_alternative<NotRenewed>(result));
        EXPECT_EQ(std::get<NotRenewed>(result).reason, NotRenewed::NotConfirmed);
    }
    // If each waiting caller retried after the failure, this would be 3.
    EXPECT_EQ(service.requests("/auth/refresh").size(), 1u);
    EXPECT_TRUE(state->stored());  // the session stays
}

TEST_F(Renewing, AnUnusableAnswerKeepsTheSessionAsItWas) {
    const StoredSession before = stored_session(now());
    // Each body is sent with status 200, so only the content can make it unusable: text that is
    // not JSON, a byte that is not valid UTF-8, valid JSON padded with 300,000 characters, and a
    // number where the token text belongs.
    const std::string cases[] = {
        "not json",
        "{\"access_token\":\"A\xff\",\"refresh_token\":\"R\"}",
        R"({"access_token":"A","refresh_token":"R","pad":")" + std::string(300'000, 'x') + R"("})",
        R"({"access_token":5,"refresh_token":"R"})",
    };
    for (const std::string& body : cases) {
        service.auth().script("/auth/refresh", {200, body, {}, {}, false, false});
        auto [epoch, result] = state->current_bearer_with_margin(0);
        ASSERT_TRUE(std::holds_alternative<NotRenewed>(result)) << body.substr(0, 40);
        EXPECT_EQ(std::get<NotRenewed>(result).reason, NotRenewed::NotConfirmed);
        // Memory and keychain are compared separately, since a half-applied answer could change
        // one and not the other.
        EXPECT_EQ(state->stored(), before);
        EXPECT_EQ(parse_record(*record()), before);
    }
}

TEST_F(Renewing, ACutOffEndsTheSessionAndIsJournaled) {
    stored_session(now());
    std::vector<std::optional<std::string>> observed;
    // Installed before the renewal so that the sign-out it causes is seen; nullopt reports that no
    // account is signed in.
    state->install_observer([&](const std::optional<std::string>& who) { observed.push_back(who); });
    service.auth().script("/auth/refresh", {401, R"({"error":"device cut off"})", {}, {}, false, false});
    EXPECT_TRUE(std::holds_alternative<SignedOut>(state->current_bearer_with_margin(0).second));
    // The keychain record is gone by now, so the journal has to carry the account id, both for the
    // notice and in the list of accounts to forget.
    const auto parts = owed->read();
    EXPECT_EQ(parts.cut_off_notice, kUser);
    EXPECT_EQ(parts.cut_off_forgets, std::vector<std::string>{kUser});
    EXPECT_FALSE(record());
    EXPECT_EQ(state->session_epoch(), 1u);
    EXPECT_EQ(observed.back(), std::nullopt);
    EXPECT_EQ(state->status()["state"], "signedOut");
}

TEST_F(Renewing, ARenewalWhoseSaveFailsStillServesAndTheKeepaliveWritesIt) {
    const StoredSession before = stored_session(now());
    // Only writing this item fails. The renewal itself goes through, leaving a new pair in memory
    // and the old refresh token in the record.
    platform.keychain().fail_on(KeychainOp::Set, "auth-session", "locked");
    const std::string token = token_of(state->current_bearer_with_margin(0).second);
    EXPECT_FALSE(token.empty());
    EXPECT_TRUE(state->save_owed());
    EXPECT_EQ(parse_record(*record())->refresh_token, before.refresh_token);
    platform.keychain().clear_failures();
    state->keepalive_pass();
    EXPECT_FALSE(state->save_owed());
    EXPECT_EQ(parse_record(*record())->refresh_token, state->stored()->refresh_token);
    // Without this, the comparison above would also hold if no rotation had taken place.
    EXPECT_NE(state->stored()->refresh_token, before.refresh_token);
}

TEST_F(Renewing, TheKeepaliveRenewsARefreshTokenADayOld) {
    struct Case {
        std::int64_t age_ms;
        std::size_t requests;
    };
    // At 23 hours nothing is sent, at 24 hours one request is. An age of now() stores a rotation
    // time of now() - now() = 0, which counts as due.
    for (const Case c : {Case{23 * kHour, 0}, Case{24 * kHour, 1}, Case{now(), 1}}) {
        auto fresh = make();
        stored_session(now() - c.age_ms);
        // The service is shared by all rounds, so each one counts only the requests added since
        // this point.
        const std::size_t before = service.requests("/auth/refresh").size();
        fresh->keepalive_pass();
        EXPECT_EQ(service.requests("/auth/refresh").size() - before, c.requests) << c.age_ms;
    }
}

TEST_F(Renewing, AnUnauthorizedTokenIsReplacedOnlyWhenNoNewerOneIsHeld) {
    stored_session(now());
    auto [epoch, first] = state->current_bearer_with_margin(0);
    const std::string token = token_of(first);
    // Refused with a stale token: the newer one comes back without a request.
    EXPECT_EQ(token_of(state->renewal_after_unauthorized("older", true, epoch)), token);
    EXPECT_EQ(service.requests("/auth/refresh").size(), 1u);
    // Here the refused token is the one held, so nothing newer can be handed out and a second
    // request is needed.
    const std::string renewed = token_of(state->renewal_after_unauthorized(token, true, epoch));
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, token);
    EXPECT_EQ(service.requests("/auth/refresh").size(), 2u);
    // An epoch from before a sign-out: signed out, no request.
    state->sign_out_locally();
    EXPECT_TRUE(std::holds_alternative<SignedOut>(state->renewal_after_unauthorized(renewed, true, epoch)));
    EXPECT_EQ(service.requests("/auth/refresh").size(), 2u);
}

TEST_F(Renewing, ASignOutDuringASlowRenewalDropsTheRenewedPair) {
    stored_session(now());
    // Once released, this answer is a good pair and not a failure, so SignedOut can only come from
    // the sign-out in between.
    AuthAnswer held = slow_default(0);
    held.hold = true;
    service.auth().script("/auth/refresh", held);
    auto renewing = std::async(std::launch::async, [&] { return state->current_bearer_with_margin(0); });
    while (service.requests("/auth/refresh").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Has to return while the renewal is still waiting for its answer, which is released only
    // afterwards.
    state->sign_out_locally();
    service.auth().let_held_go();
    EXPECT_TRUE(std::holds_alternative<SignedOut>(renewing.get().second));
    EXPECT_FALSE(state->stored());
    EXPECT_FALSE(record());
}

TEST_F(Renewing, APairWithoutALifetimeIsAlreadyExpiring) {
    stored_session(now());
    service.auth().expires_in(std::nullopt);
    EXPECT_FALSE(token_of(state->current_bearer_with_margin(0).second).empty());
    // Even a margin of 0 does not make this token count as held, so the next call asks the service
    // again and the count reaches 2.
    EXPECT_FALSE(state->held(0).token);
    EXPECT_FALSE(token_of(state->current_bearer_with_margin(0).second).empty());
    EXPECT_EQ(service.requests("/auth/refresh").size(), 2u);
}

}  // namespace

namespace {

TEST_F(Renewing, TheKeepaliveThreadWaitsAMinuteThenPassesHourly) {
    stored_session(0);  // a record without a rotation time is renewed by the first pass
    struct Sleeps {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::chrono::seconds> asked;
    };
    // The keepalive thread outlives the test, so its callback owns this through a shared_ptr copy.
    // A reference to the test's stack would dangle.
    auto sleeps = std::make_shared<Sleeps>();
    ASSERT_TRUE(spawn_keepalive(state, [sleeps](std::chrono::seconds d) {
        std::unique_lock lock(sleeps->mutex);
        sleeps->asked.push_back(d);
        // The test can take the mutex once this callback returns or parks, because wait() releases
        // it.
        sleeps->changed.notify_all();
        // After its first pass the thread sleeps for good: the fixture goes
        // away under it.
        if (sleeps->asked.size() > 1) sleeps->changed.wait(lock, [] { return false; });
    }));
    EXPECT_FALSE(spawn_keepalive(state));
    std::unique_lock lock(sleeps->mutex);
    // The second sleep is asked for only after the first pass has run, so the request count
    // checked below is settled by then.
    ASSERT_TRUE(sleeps->changed.wait_for(lock, quorvane::testing::kWaitLimit, [&] { return sleeps->asked.size() == 2; }));
    EXPECT_EQ(sleeps->asked, (std::vector<std::chrono::seconds>{kKeepaliveFirstWait, kKeepaliveInterval}));
    EXPECT_EQ(kKeepaliveFirstWait, std::chrono::seconds(60));
    EXPECT_EQ(kKeepaliveInterval, std::chrono::seconds(3600));
    EXPECT_EQ(service.requests("/auth/refresh").size(), 1u);
}

}  // namespace
