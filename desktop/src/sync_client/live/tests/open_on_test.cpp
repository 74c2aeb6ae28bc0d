// The request that opens the stream, against the service fake on loopback:
// the address and headers, the stream read as it arrives, the content types
// and statuses it answers, and the one renewal after a 401.
#include <gtest/gtest.h>

#include <httplib.h>

#include <future>
#include <thread>

#include "sync_client/live/open_on.hpp"
#include "sync_client/live/tests/fake_session_client.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync::live {
namespace {

using quorvane::testing::eventually;
using quorvane::testing::LiveAnswer;
using testing::FakeSessionClient;
using testing::KeptBody;

// Runs open_on against a service fake on loopback and checks both the requests that reached the
// fake and the answer that came back. The fixture signs in one device and gives its token and
// binding to a client, so the fake's own checks pass unless a test spoils them. Each answer queued
// with script() serves one request, in order; a request that finds none queued meets the fake's
// real route. The client counts renewals and keeps the refused tokens, which shows whether a 401
// led to a renewal.
class OpenOnTest : public ::testing::Test {
protected:
    quorvane::testing::ServiceFake service;
    shell::headless::HeadlessPlatform platform;
    testing::FakeDevice device = testing::sign_in_device(service, platform, "desk-a");
    // The two extra slashes stand for a configured base with trailing slashes: the request must
    // still go to /v1/sync/live with a single one. The members are built in order, so the sign-in
    // above has to come first.
    FakeSessionClient client{service.base() + "//", device.token, 7, *device.binding};
    // The epoch must equal the client's 7, or nothing is sent. The device in the address is this
    // one, not the name used at sign-in.
    const Target target{"dev-a", 7};

    std::vector<quorvane::testing::RecordedRequest> opens() const { return service.requests("/v1/sync/live"); }
    static LiveAnswer answer(int status, std::string content_type, std::string body,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
        return LiveAnswer{status, std::move(content_type), std::move(body), std::move(headers), false};
    }
};

TEST_F(OpenOnTest, the_stream_is_read_as_it_arrives_until_stopped) {
    KeptBody body;
    std::atomic<bool> stop{false};
    // The call returns only when the stream has ended, so it runs on a thread of its own while the
    // test pushes and then sets the stop flag.
    auto opened = std::async(std::launch::async, [&] { return open_on(client, target, body, &stop); });
    ASSERT_TRUE(eventually([&] { return body.text() == ": connected\n\n"; }));
    EXPECT_TRUE(body.was_opened());
    // The push is made as another device, because a device is not rung for its own changes; one by
    // dev-a would leave this stream without the event.
    service.live().changed(testing::kAccount, "dev-b");
    ASSERT_TRUE(eventually([&] { return body.text().find("event: changed\n") != std::string::npos; }));
    stop = true;
    // A stream that was opened and then stopped still counts as a stream, not as a failure.
    EXPECT_EQ(opened.get().kind, LiveOpen::Kind::Stream);

    const auto sent = opens();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/v1/sync/live?device=dev-a");
    EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + device.token);
    EXPECT_EQ(sent[0].header("user-agent"), "QuorvaneDesktop/1.0.2 (linux)");
    EXPECT_EQ(sent[0].header("x-quorvane-platform"), "linux");
    EXPECT_FALSE(sent[0].header("x-quorvane-device-proof").empty());
    EXPECT_EQ(sent[0].header("content-type"), "");
    EXPECT_EQ(sent[0].header("if-match"), "");
}

TEST(LiveRequest, the_address_and_headers_are_the_relays) {
    EXPECT_EQ(live_url("https://api.example", "d1"), "https://api.example/v1/sync/live?device=d1");
    EXPECT_EQ(live_url("https://api.example//", "d1"), "https://api.example/v1/sync/live?device=d1");
    EXPECT_EQ(live_url("https://api.example/", "a b"), "https://api.example/v1/sync/live?device=a b");
    const std::vector<std::string> expected{
        "authorization: Bearer tok",   "user-agent: QuorvaneDesktop/1.0.2 (linux)",
        "x-quorvane-client: desktop",  "x-quorvane-platform: linux",
        "accept: text/event-stream",   "x-quorvane-device-proof: v=1 p",
    };
    // Whole lists are compared, so the order of the headers counts as well as their text.
    EXPECT_EQ(live_headers("tok", std::string("v=1 p")), expected);
    // Without a proof the header is left out, not sent empty. The range drops the last expected
    // entry, so the proof has to stay last in the list above.
    EXPECT_EQ(live_headers("tok", std::nullopt),
              std::vector<std::string>(expected.begin(), expected.end() - 1));
}

TEST_F(OpenOnTest, only_the_event_stream_type_opens_a_stream) {
    struct Case {
        const char* content_type;
        LiveOpen::Kind kind;
    };
    // The type is matched with its case, and parameters may follow after a semicolon. A 200 of any
    // other type is no usable answer and ends as Failed, not as a status of 200.
    const Case cases[] = {
        {"text/event-stream; charset=utf-8", LiveOpen::Kind::Stream},
        {"text/event-stream", LiveOpen::Kind::Stream},
        {"TEXT/EVENT-STREAM", LiveOpen::Kind::Failed},
        {"application/json", LiveOpen::Kind::Failed},
    };
    for (const Case& c : cases) {
        service.live().script(answer(200, c.content_type, ": connected\n\n"));
        KeptBody body;
        // No stop flag is needed here: a scripted body is finite, so the read ends by itself.
        EXPECT_EQ(open_on(client, target, body, nullptr).kind, c.kind) << c.content_type;
        // The body must not be told that it was opened when the type is refused, or its owner
        // would take a foreign answer for a stream.
        EXPECT_EQ(body.was_opened(), c.kind == LiveOpen::Kind::Stream) << c.content_type;
    }
    EXPECT_FALSE(is_event_stream("text/event-stream\x01"));
    EXPECT_TRUE(is_event_stream("text/event-stream;\tcharset=utf-8"));
}

TEST_F(OpenOnTest, other_statuses_are_answers_with_their_retry_after) {
    struct Case {
        int status;
        const char* retry_after;  // "" none
        std::optional<std::uint64_t> seconds;
    };
    // Only a whole number of seconds counts: spaces around it and a plus sign are accepted, so "
    // +3 " gives 3, while a date or a negative number gives no value. A 204 is a success to HTTP
    // but carries no stream, so it too is reported as a status.
    const Case cases[] = {
        {429, "120", 120},
        {503, " +3 ", 3},
        {429, "Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {503, "-5", std::nullopt},
        {404, "", std::nullopt},
        {500, "", std::nullopt},
        {204, "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty text adds no header at all, so those cases test an absent header and not an
        // empty one.
        if (*c.retry_after) headers.emplace_back("retry-after", c.retry_after);
        service.live().script(answer(c.status, "application/json", "", headers));
        KeptBody body;
        const LiveOpen opened = open_on(client, target, body, nullptr);
        EXPECT_EQ(opened.kind, LiveOpen::Kind::Status) << c.status;
        EXPECT_EQ(opened.status, c.status);
        EXPECT_EQ(opened.retry_after, c.seconds) << c.retry_after;
    }
    // None of these statuses may use up a renewal; only a 401 asks for one.
    EXPECT_EQ(client.renewals, 0);
}

TEST_F(OpenOnTest, a_401_renews_once_unless_the_device_is_refused) {
    // The fake's own check: a token it never issued.
    FakeSessionClient stranger{service.base(), "never-issued", 7, *device.binding};
    KeptBody body;
    EXPECT_EQ(open_on(stranger, target, body, nullptr).status, 401);
    // This client has no renewer, so renew() counts the call and answers CannotRenew, which leaves
    // the 401 standing.
    EXPECT_EQ(stranger.renewals, 1);

    // The device cut off, in capitals and with spaces around: no renewal.
    service.live().script(answer(401, "application/json", R"({"error":"  DEVICE CUT OFF "})"));
    // The error text is compared without regard to case or surrounding spaces. Renewing would not
    // help a refused device, so the count below must stay at zero.
    EXPECT_EQ(open_on(client, target, body, nullptr).status, 401);
    service.live().script(answer(401, "application/json", R"({"error":"Unknown Device"})"));
    EXPECT_EQ(open_on(client, target, body, nullptr).status, 401);
    EXPECT_EQ(client.renewals, 0);

    // An expired token: renewed, and the stream opens with the new one.
    const std::string fresh = service.auth().issue().access_token;
    // renew() stores the token set here before it returns, so the repeated request can carry it.
    client.renewer = [&](std::optional<std::string>& token) {
        token = fresh;
        return LiveClient::Renewal::Renewed;
    };
    // Only the first request gets this 401. The repeat finds nothing queued and meets the fake's
    // own check, which knows the fresh token because the fake issued it.
    service.live().script(answer(401, "application/json", R"({"error":"token expired"})"));
    KeptBody streamed;
    // The real stream stays open and no stop flag is passed, so the body itself ends the read:
    // bytes() returns false once this text is in.
    streamed.stop_after = ": connected";
    EXPECT_EQ(open_on(client, target, streamed, nullptr).kind, LiveOpen::Kind::Stream);
    EXPECT_EQ(client.renewals, 1);
    // renew() is given the token the request was sent with, not the one that replaces it.
    EXPECT_EQ(client.refused_tokens.back(), device.token);
    EXPECT_EQ(opens().back().header("authorization"), "Bearer " + fresh);

    // A second 401 after the renewal stands.
    service.live().script(answer(401, "application/json", "{}"));
    // Two answers are queued because the repeat after the renewal uses the second. The count goes
    // from 1 to 2 and no further: one call renews at most once.
    service.live().script(answer(401, "application/json", "{}"));
    EXPECT_EQ(open_on(client, target, body, nullptr).status, 401);
    EXPECT_EQ(client.renewals, 2);

    // A renewal that failed is no usable answer; one that cannot be made stands as 401.
    client.renewer = [](std::optional<std::string>&) { return LiveClient::Renewal::RenewFailed; };
    service.live().script(answer(401, "application/json", "{}"));
    EXPECT_EQ(open_on(client, target, body, nullptr).kind, LiveOpen::Kind::Failed);
    client.renewer = [](std::optional<std::string>&) { return LiveClient::Renewal::CannotRenew; };
    service.live().script(answer(401, "application/json", "{}"));
    EXPECT_EQ(open_on(client, target, body, nullptr).status, 401);
}

TEST_F(OpenOnTest, nothing_is_sent_without_a_usable_session) {
    KeptBody body;
    // Epoch 8 does not match the client's 7, so its token belongs to another session than the
    // target and must not be used for it.
    EXPECT_EQ(open_on(client, Target{"dev-a", 8}, body, nullptr).kind, LiveOpen::Kind::Failed);
    client.bound = false;
    EXPECT_EQ(open_on(client, target, body, nullptr).kind, LiveOpen::Kind::Failed);
    // The fake records the requests that reach it, so an empty list shows that both calls gave up
    // before sending.
    EXPECT_TRUE(opens().empty());

    // Nobody listening: a transport failure.
    FakeSessionClient nowhere{"http://127.0.0.1:1", device.token, 7, *device.binding};
    EXPECT_EQ(open_on(nowhere, target, body, nullptr).kind, LiveOpen::Kind::Failed);
}

TEST_F(OpenOnTest, the_fake_refuses_a_missing_or_false_proof) {
    KeptBody body;
    client.proves = false;
    // proof() now returns nothing, so the request goes out without the proof header and it is the
    // fake that refuses it.
    EXPECT_EQ(open_on(client, target, body, nullptr).status, 401);
    // Signed by another device's key.
    testing::FakeDevice other = testing::sign_in_device(service, platform, "desk-b");
    // The token is valid and the proof is well made, but by the key of desk-b, while the token was
    // issued to desk-a.
    FakeSessionClient mixed{service.base(), device.token, 7, *other.binding};
    EXPECT_EQ(open_on(mixed, target, body, nullptr).status, 401);
    // Refused requests do not count as opened streams.
    EXPECT_EQ(service.live().streams_opened(), 0u);
}

TEST(FakeLiveRoute, refuses_requests_without_the_clients_headers_or_a_device_and_obeys_its_controls) {
    quorvane::testing::ServiceFake service(0, true);
    shell::headless::HeadlessPlatform platform;
    const testing::FakeDevice device = testing::sign_in_device(service, platform, "dev-a");
    httplib::Client http("127.0.0.1", service.port());
    const httplib::Headers client_headers{{"user-agent", "QuorvaneDesktop/1.0.2 (linux)"},
                                          {"x-quorvane-client", "desktop"},
                                          {"x-quorvane-platform", "linux"},
                                          {"authorization", "Bearer " + device.token}};
    auto with = [&](std::string accept) {
        httplib::Headers h = client_headers;
        h.emplace("accept", std::move(accept));
        return h;
    };
    // A transport failure becomes 0, which equals none of the expected statuses, so it fails the
    // check instead of reading a missing response.
    auto status = [](const httplib::Result& r) { return r ? r->status : 0; };
    // Each request puts right what the one before lacked: first the wrong accept type, then no
    // device, and last only the proof is missing, which turns the 400 into a 401.
    EXPECT_EQ(status(http.Get("/v1/sync/live?device=d", with("application/json"))), 400);
    EXPECT_EQ(status(http.Get("/v1/sync/live", with("text/event-stream"))), 400);
    EXPECT_EQ(status(http.Get("/v1/sync/live?device=d", with("text/event-stream"))), 401) << "no proof";

    // The program form's controls: a scripted answer, and a push.
    ASSERT_EQ(status(http.Post("/__fake/live/script", R"({"status":429,"headers":{"retry-after":"7"}})",
                               "application/json")),
              204);
    // The epoch here only has to match the targets below, both 1.
    FakeSessionClient client{service.base(), device.token, 1, *device.binding};
    KeptBody body;
    const LiveOpen throttled = open_on(client, Target{"dev-a", 1}, body, nullptr);
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.retry_after, 7u);
    std::atomic<bool> stop{false};
    // The scripted 429 was used up by the call before, so this one reaches the real stream.
    auto opened = std::async(std::launch::async, [&] { return open_on(client, Target{"dev-a", 1}, body, &stop); });
    // Both conditions are awaited before the push: an event sent before the stream is open would
    // reach nobody, and the wait below would time out.
    ASSERT_TRUE(eventually([&] { return service.live().open_streams() == 1 && !body.text().empty(); }));
    EXPECT_EQ(status(http.Post("/__fake/live/changed", nlohmann::json{{"account", testing::kAccount}, {"by", "dev-b"}}.dump(),
                               "application/json")),
              204);
    ASSERT_TRUE(eventually([&] { return body.text().find("event: changed") != std::string::npos; }));
    EXPECT_EQ(status(http.Post("/__fake/live/hang-up", "", "application/json")), 204);
    // The stop flag was never set; the hang-up alone ends the read, and it still counts as a
    // stream.
    EXPECT_EQ(opened.get().kind, LiveOpen::Kind::Stream);
}

}  // namespace
}  // namespace quorvane::sync::live
