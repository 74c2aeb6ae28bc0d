/*
 * Drives the HTTP client for sign-in, sessions, devices and account deletion against a local fake
 * service, with a fake clock in place of real sleeping. A typical test queues answers for a path,
 * makes one call, then checks three things: the typed outcome, the requests the service recorded
 * and the waits the clock recorded. Once the queued answers for a path are used up, the fake
 * service answers by its own rules, so a success after a queued failure proves a retry and a
 * failure proves there was none. Free functions such as the header builder and the body reader are
 * also checked directly.
 */
#include "auth/auth_api.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "service_fake.hpp"

namespace {

using namespace quorvane::auth;
using quorvane::auth::testing::FakeApiClock;
using quorvane::testing::AuthAnswer;
using quorvane::testing::ServiceFake;

// Member order matters: `api` is built from `service.base()` and `fake.clock()`, and C++
// initialises members in declaration order, so both must stay above it.
class Api : public ::testing::Test {
protected:
    ServiceFake service;
    FakeApiClock fake;
    AuthApi api{Endpoint{service.base() + "//", "linux"}, fake.clock()};

    // Adds one answer to the script for `path`. Answers queued for the same path are used one per
    // request, in turn, so a retried call needs as many as it has tries.
    void queue(const std::string& path, int status, std::string body = "{}",
               std::vector<std::pair<std::string, std::string>> headers = {}) {
        AuthAnswer a;
        a.status = status;
        a.body = std::move(body);
        a.headers = std::move(headers);
        service.auth().script(path, std::move(a));
    }
    // Issues a new session on the fake service and keeps just its access token. The service
    // recognises it, unlike the literal "not-issued" used further down to get an unauthorized
    // answer.
    std::string bearer() { return service.auth().issue().access_token; }
};

// The displayed form is the error's kind, a colon and its text, so one string comparison covers
// both.
std::string message_of(const ApiError& e) { return to_bridge(e).display(); }

TEST(ApiHeaders, GoInTheirOrderAndOnlyPostsSayTheirType) {
    // Comparing whole vectors pins the order of the headers as well as their content.
    EXPECT_EQ(request_headers("linux", Method::Post, std::string("T")),
              (std::vector<std::string>{"user-agent: QuorvaneDesktop/1.0.2 (linux)", "x-quorvane-client: desktop",
                                        "x-quorvane-platform: linux", "accept: application/json",
                                        "authorization: Bearer T", "content-type: application/json"}));
    // Without a token and without a body type, the authorization and content-type lines drop out
    // of the six above.
    EXPECT_EQ(request_headers("linux", Method::Get, std::nullopt).size(), 4u);
}

TEST_F(Api, RequestsCarryTheClientHeadersAndCompactSortedBodies) {
    DeviceBlock device{"Desk", "linux", "desktop", std::array<std::uint8_t, 32>{}};
    // The two flags differ on purpose: false arrives as force_new_account and true as
    // existing_only, so swapping them would change the body below.
    auto signed_in = api.login("google", "id-token", std::nullopt, false, true, device);
    ASSERT_TRUE(signed_in);
    ASSERT_EQ(service.requests("/auth/login").size(), 1u);  // a base ending "//" still reaches the path
    const auto login = service.requests("/auth/login")[0];
    EXPECT_EQ(login.header("user-agent"), "QuorvaneDesktop/1.0.2 (linux)");
    EXPECT_EQ(login.header("x-quorvane-platform"), "linux");
    EXPECT_EQ(login.header("content-type"), "application/json");
    EXPECT_EQ(login.header("authorization"), "");
    // The body is compared as text, which fixes alphabetical keys and no spaces. The absent third
    // argument leaves no key at all, not a null. The 32-byte public key takes 44 base64
    // characters, the last one padding.
    EXPECT_EQ(login.body,
              R"({"client":"desktop","device_pubkey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","existing_only":true,)"
              R"("force_new_account":false,"identity_token":"id-token","label":"Desk","platform":"linux",)"
              R"("provider":"google","supports_linking":true})");
    const auto& session = std::get<LoginOutcome::Session>(signed_in->value).response;
    EXPECT_EQ(session.email, "ada@example.com");
    EXPECT_EQ(session.tokens.expires_in, 3600u);

    // Logout: a refresh token goes in the body and no bearer goes with it;
    // without one the bearer is sent over a body of "{}".
    ASSERT_TRUE(api.logout(std::string("R1"), std::string("A1")));
    ASSERT_TRUE(api.logout(std::nullopt, std::string("A2")));
    const auto logouts = service.requests("/auth/logout");
    ASSERT_EQ(logouts.size(), 2u);
    EXPECT_EQ(logouts[0].body, R"({"refresh_token":"R1"})");
    EXPECT_EQ(logouts[0].header("authorization"), "");
    EXPECT_EQ(logouts[1].body, "{}");
    EXPECT_EQ(logouts[1].header("authorization"), "Bearer A2");
}

TEST_F(Api, OverloadAnswersAreRetriedAndTheFourthIsKept) {
    // One first try and three retries use up all four answers. A fifth request would get past the
    // script, and the listing would no longer fail.
    for (int i = 0; i < 4; ++i) queue("/auth/identities", 503, R"({"error":"busy"})");
    auto listed = api.identities(bearer());
    ASSERT_FALSE(listed);
    const auto e = to_bridge(listed.error());
    EXPECT_EQ(e.kind(), "network");
    EXPECT_EQ(e.text(), "could not list sign-in methods (503): busy");
    EXPECT_EQ(service.requests("/auth/identities").size(), 4u);
    // Waits fall between tries, so four tries make three, with none after the last.
    EXPECT_EQ(fake.slept().size(), 3u);
}

TEST_F(Api, RetryAfterCountsOnlyAsWholeSeconds) {
    struct Case {
        const char* value;
        Millis wait;
    };
    // Blanks around the number and a leading plus are accepted, so " +3 " gives 3000 ms. A
    // negative number, a bare sign and an HTTP date are not counted; the retry still happens, with
    // a recorded wait of zero.
    const Case cases[] = {{"5", Millis(5000)}, {" +3 ", Millis(3000)}, {"-3", Millis(0)},
                          {"+", Millis(0)},    {"Wed, 21 Oct 2026 07:28:00 GMT", Millis(0)}};
    for (const Case& c : cases) {
        // A new clock for each case keeps `slept()` down to that case's single wait. The client
        // takes its clock when built, so it has to be new as well.
        FakeApiClock clock;
        AuthApi fresh{Endpoint{service.base(), "linux"}, clock.clock()};
        queue("/auth/devices", 503, "{}", {{"Retry-After", c.value}});
        ASSERT_TRUE(fresh.devices(bearer())) << c.value;
        ASSERT_EQ(clock.slept().size(), 1u) << c.value;
        EXPECT_EQ(clock.slept()[0], c.wait) << c.value;
    }
    // This is 2^64, one more than an unsigned 64-bit integer holds; overflow gives no value
    // instead of wrapping round to 0.
    EXPECT_EQ(retry_after_seconds("18446744073709551616"), std::nullopt);
    // A control character is not trimmed like a blank, so it spoils the number before it.
    EXPECT_EQ(retry_after_seconds("7\x01"), std::nullopt);
}

TEST_F(Api, AWaitLongerThanATryWithoutAnOverallBoundIsNotSlept) {
    // 86400 seconds is a whole day. The client gives up at once and returns the 429 with the
    // server's own words, and a single queued answer is enough because no second request follows.
    queue("/auth/devices", 429, R"({"error":"slow down"})", {{"retry-after", "86400"}});
    auto listed = api.devices(bearer());
    ASSERT_FALSE(listed);
    EXPECT_EQ(message_of(listed.error()), "network: could not list devices (429): slow down");
    EXPECT_TRUE(fake.slept().empty());
}

TEST_F(Api, ARenewalAnsweredTooLateIsKeptAsReached) {
    // Steps of 20 seconds make the answer count as late without the test really waiting.
    fake.shared->step = Millis(20'000);
    const std::string refresh = service.auth().issue().refresh_token;
    queue("/auth/refresh", 429);
    auto outcome = api.refresh(refresh);
    ASSERT_TRUE(std::holds_alternative<RefreshOutcome::Failed>(outcome.value));
    // `reached` records that the server did answer, even though the renewal failed. A refused
    // connection gives the same alternative with `reached` false.
    EXPECT_TRUE(std::get<RefreshOutcome::Failed>(outcome.value).reached);
    EXPECT_EQ(service.requests("/auth/refresh").size(), 1u);
}

TEST(ApiUnreached, ARefusedConnectionIsNotRetried) {
    // A port that was free a moment ago: nothing listens there.
    int port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which asks the kernel to pick a free one.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Overwrites `addr` with the port the kernel chose, in network byte order, hence the
        // `ntohs` below.
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
        port = ntohs(addr.sin_port);
        ::close(fd);
    }
    FakeApiClock fake;
    AuthApi api{Endpoint{"http://127.0.0.1:" + std::to_string(port), "linux"}, fake.clock()};
    auto listed = api.devices("T");
    ASSERT_FALSE(listed);
    // A connection failure reads the same to the user as a renewal that did not get through, so
    // the two texts are compared with each other, not with a literal.
    EXPECT_EQ(message_of(listed.error()), to_bridge(NotRenewed{}).display());
    EXPECT_EQ(to_bridge(listed.error()).kind(), "offline");
    EXPECT_TRUE(fake.slept().empty());
    EXPECT_TRUE(std::holds_alternative<RefreshOutcome::Failed>(api.refresh("R").value));
    EXPECT_FALSE(std::get<RefreshOutcome::Failed>(api.refresh("R").value).reached);
    // For account deletion, an unreachable server is an outcome in the value, not an error, which
    // is why the result is dereferenced.
    EXPECT_EQ(*api.delete_me("T"), DeleteOutcome::Unreachable);
}

TEST_F(Api, TimedOutTriesAreRetriedThenReportedUnreached) {
    for (int i = 0; i < 4; ++i) {
        AuthAnswer held;
        // The service takes the request but holds back its answer, so the try can end only by its
        // time limit.
        held.hang = true;
        service.auth().script("/auth/devices", held);
    }
    // Calling `send_within` directly lets the test pass its own limits; 200 ms keeps four held
    // tries short.
    const Within quick{std::nullopt, Millis(200), Millis(200)};
    auto sent = send_within(Endpoint{service.base(), "linux"}, Method::Get, "/auth/devices", std::nullopt,
                            std::nullopt, quick, fake.clock());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), quorvane::error::BridgeError::offline("could not reach the server"));
    // Unlike a refused connection, a timeout is tried again, up to the same four requests as an
    // overload answer.
    EXPECT_EQ(service.requests("/auth/devices").size(), 4u);
}

TEST_F(Api, UnreadableAnswersGiveTheirErrors) {
    struct Case {
        std::string body;
        bool drop;
        std::string starts;
    };
    // This is well-formed JSON with a proper list, so nothing but its size can make it unreadable.
    const std::string big = R"({"identities":[],"pad":")" + std::string(300'000, 'x') + R"("})";
    // The fourth body parses but holds an object where a list belongs, so it gets its own message.
    // The last is valid JSON whose connection is dropped, and it must not pass as a complete
    // answer.
    const Case cases[] = {
        {"not json", false, "network: the server sent something we could not read: "},
        {"{\"identities\":[\"\xff\xfe\"]}", false, "network: the server sent something we could not read: "},
        {big, false, "network: the server sent something we could not read: "},
        {R"({"identities":{}})", false, "network: the sign-in methods are not a list"},
        {R"({"identities":[{"id":"x"}]})", true, "network: the server sent something we could not read: "},
    };
    for (const Case& c : cases) {
        AuthAnswer a;
        a.body = c.body;
        a.drop = c.drop;
        service.auth().script("/auth/identities", a);
        auto listed = api.identities(bearer());
        ASSERT_FALSE(listed) << c.body.substr(0, 40);
        // Just the start is compared, because the detail after the colon differs from case to
        // case.
        EXPECT_TRUE(message_of(listed.error()).starts_with(c.starts)) << message_of(listed.error());
    }
    // 0xC3 opens a two-byte UTF-8 character. Left dangling at the end, it empties the whole text
    // unless the second argument allows a cut tail; in the middle, it empties the text either way.
    EXPECT_EQ(body_text("ok\xc3"), "");
    EXPECT_EQ(body_text("ok\xc3", true), "ok");
    EXPECT_EQ(body_text("\xc3ok", true), "");
    // The input is one byte over the cap, and the cut falls inside the two-byte character. Its
    // first half is dropped too, leaving kBodyCap - 1 bytes.
    EXPECT_EQ(body_text(std::string(kBodyCap - 1, 'a') + "\xc3\xa9").size(), kBodyCap - 1);
}

TEST_F(Api, AnswersMapToTheirOutcomes) {
    const std::string token = bearer();
    // The server's wording is matched without regard to case or outer blanks. Any other 403, like
    // the next one, is an ordinary auth error.
    queue("/auth/identities/x", 403, R"({"error":" Recent Sign-In Required "})");
    EXPECT_EQ(*api.remove_identity(token, "x"), IdentityRemoval::ConfirmFirst);
    queue("/auth/identities/x", 403, R"({"error":"nope"})");
    auto refused = api.remove_identity(token, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_bridge(refused.error()).text(), "could not remove that sign-in method (403): nope");
    EXPECT_EQ(to_bridge(refused.error()).kind(), "auth");
    queue("/auth/identities/x", 409);
    EXPECT_EQ(*api.remove_identity(token, "x"), IdentityRemoval::LastMethod);
    // A method that is already gone counts as removed, so repeating a removal is harmless.
    queue("/auth/identities/x", 404);
    EXPECT_EQ(*api.remove_identity(token, "x"), IdentityRemoval::Removed);

    // With no "error" field, the text comes from "message"; the 404 login below takes it from
    // "detail".
    queue("/me", 500, R"({"message":"db down"})");
    auto failed = api.delete_me(token);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "network: could not delete the account (500): db down");
    // A 502 is treated as the server not being reached, while the 500 above is an error carrying
    // the server's text.
    queue("/me", 502);
    EXPECT_EQ(*api.delete_me(token), DeleteOutcome::Unreachable);
    queue("/me", 404);
    EXPECT_EQ(*api.delete_me(token), DeleteOutcome::Deleted);
    EXPECT_EQ(*api.delete_me("not-issued"), DeleteOutcome::Unauthorized);

    // A successful status is not enough: an access token without the rest of a session is refused.
    queue("/auth/login", 200, R"({"access_token":"A"})");
    auto no_model = api.login("google", "t", std::nullopt, false, false, {});
    ASSERT_FALSE(no_model);
    EXPECT_EQ(message_of(no_model.error().error),
              "auth: this server has no session model yet — desktop sign-in needs a backend with /auth/refresh");
    queue("/auth/login", 404, R"({"detail":" No account for this sign-in"})");
    EXPECT_TRUE(std::holds_alternative<LoginOutcome::NoAccount>(api.login("google", "t", {}, false, false, {})->value));
    // A 409 that offers a link candidate is a successful result, since the caller has to carry on
    // with linking.
    queue("/auth/handoff", 409, R"({"link_candidate":true,"masked_email":"a***@x","provider":"apple"})");
    auto link = api.handoff("code", {}, false, false);
    ASSERT_TRUE(link);
    EXPECT_EQ(std::get<LoginOutcome::NeedsLink>(link->value).masked_email, "a***@x");
    // Four answers cover the first try and three retries, and the error that remains tells the
    // caller it may try again.
    for (int i = 0; i < 4; ++i) queue("/auth/login", 503);
    auto busy = api.login("google", "t", {}, false, false, {});
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().retryable);

    // This wording on a 401 sets `cut_off`, which separates a device shut out by the server from a
    // token that is merely spent.
    queue("/auth/refresh", 401, R"({"error":"Device Cut Off "})");
    EXPECT_TRUE(std::get<RefreshOutcome::Rejected>(api.refresh("R").value).cut_off);
    auto plain = api.link(token, "google", std::nullopt, std::nullopt);
    ASSERT_FALSE(plain);
    EXPECT_EQ(message_of(plain.error()), "auth: no proof to link with");
    EXPECT_TRUE(api.devices("not-issued").error().is_unauthorized());
}

TEST_F(Api, PathSegmentsArePercentEncoded) {
    // An unescaped slash would split the id into two path segments. The space becomes %20, not the
    // plus sign used in form data.
    EXPECT_EQ(percent_encode_path("a/b c"), "a%2Fb%20c");
    EXPECT_EQ(percent_encode_path("A-z.0_~\xc3\xa9"), "A-z.0_~%C3%A9");
    EXPECT_EQ(*api.revoke_device(bearer(), "a/b c"), true);
    // The fake files requests under the decoded path, while `target` keeps the bytes as sent, so
    // both sides of the encoding are checked.
    ASSERT_EQ(service.requests("/auth/devices/a/b c").size(), 1u);
    EXPECT_EQ(service.requests("/auth/devices/a/b c")[0].target, "/auth/devices/a%2Fb%20c");
}

// Renewing spends the old refresh token. Using it again is a plain rejection, not a cut-off, and
// leaves the newly issued token alive.
TEST_F(Api, RotatedRefreshTokensAreRefused) {
    const std::string first = service.auth().issue().refresh_token;
    auto renewed = api.refresh(first);
    ASSERT_TRUE(std::holds_alternative<RefreshOutcome::Renewed>(renewed.value));
    auto again = api.refresh(first);
    ASSERT_TRUE(std::holds_alternative<RefreshOutcome::Rejected>(again.value));
    EXPECT_FALSE(std::get<RefreshOutcome::Rejected>(again.value).cut_off);
    EXPECT_TRUE(service.auth().refresh_token_live(std::get<RefreshOutcome::Renewed>(renewed.value).pair.refresh_token));
}

}  // namespace

namespace {

TEST(ApiErrors, ConvertToTheSharedError) {
    using quorvane::error::BridgeError;
    EXPECT_EQ(to_bridge(ApiError::bridge(BridgeError::offline("o"))), BridgeError::offline("o"));
    EXPECT_EQ(to_bridge(ApiError::unauthorized()).display(), "auth: this session is no longer valid");
    EXPECT_EQ(to_bridge(NotRenewed{NotRenewed::NotReached}), BridgeError::offline("could not reach the server"));
    // Both reasons leave the user signed in, so they share one message and a kind of their own,
    // apart from "offline".
    for (auto reason : {NotRenewed::NotConfirmed, NotRenewed::KeychainRefused}) {
        const auto e = to_bridge(NotRenewed{reason});
        EXPECT_EQ(e.kind(), "sessionNotRenewed");
        EXPECT_EQ(e.text(),
                  "the server couldn't confirm your sign-in just now. You're still signed in; try again in a moment.");
    }
}

}  // namespace
