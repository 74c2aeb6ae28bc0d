// The relay client's request routine: the URL and headers it sends, its
// attempts and waits, its one renewal, the body cap and the status map.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "sync_client/relay/tests/raw_server.hpp"
#include "sync_client/relay/tests/relay_fixture.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync_client::relay::testing {
namespace {

using Kind = RelayError::Kind;
using fake::RelayFault;
using fake::RelayRoute;
using std::chrono::milliseconds;

// Puts the relay client through scripted failures and checks what it returns, how long it slept
// and how many requests arrived. Most fixture tests set a fault on a route of the fake, make a
// call, and then compare the result with clock.slept(), relay().calls() or renewals(). Where raw
// bytes or broken connections matter, a RawServer takes the fake's place. The plain tests at the
// end call the status map, the back-off and the time limits directly. Within a test the recorded
// waits and counts add up, so the order of its calls matters.
const char* const kStateAnswer =
    R"({"bytes_used":0,"compact_at":1,"device_limit":4,"generation":0,"op_count":0,"quota_bytes":1,"quota_ops":1,"watermark":0})";

// Header names of a raw request head, in the order they arrived.
std::vector<std::string> header_names(const std::string& request) {
    std::vector<std::string> names;
    // The first line break ends the request line; the headers begin two characters later.
    std::size_t at = request.find("\r\n") + 2;
    while (at < request.size()) {
        const std::size_t end = request.find("\r\n", at);
        // A line break right at the start of a line is the blank line that ends the head, so the
        // body is not searched for names.
        if (end == at || end == std::string::npos) break;
        std::string name = request.substr(at, request.find(':', at) - at);
        // tolower is undefined for negative values, which a plain char may hold, hence the cast.
        // Lower case lets the comparison ignore how the names were written.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name);
        at = end + 2;
    }
    return names;
}

// The caller passes the name in lower case, since just the request's side is lowered. The first
// match wins, and a header that is absent gives an empty string, the same as an empty value.
std::string header_value(const std::string& request, const std::string& lower_name) {
    for (std::size_t at = request.find("\r\n") + 2; at < request.size();) {
        const std::size_t end = request.find("\r\n", at);
        if (end == at || end == std::string::npos) break;
        const std::string line = request.substr(at, end - at);
        std::string name = line.substr(0, line.find(':'));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Skips the colon and one space: "if-match: 2" gives "2".
        if (name == lower_name) return line.substr(line.find(':') + 2);
        at = end + 2;
    }
    return {};
}

TEST_F(RelayTest, headers_go_out_in_their_order_and_the_fake_accepts_the_proof) {
    RawServer raw({{RawServer::Act::Reply, RawServer::reply(200, R"({"generation":3})")}});
    auto direct = client_with_margin(*state, raw.base(), 0, clock.clock());
    ASSERT_TRUE(direct);
    // Puts generation 3 on the condition that the relay still holds 2. The 2 must therefore appear
    // twice in the request, as If-Match and as expect_generation.
    ASSERT_TRUE(direct->put_keyset(wire::SealedKeyset{3, {1, 2}}, 2));
    const auto request = raw.requests().at(0);
    EXPECT_TRUE(request.starts_with("PUT /v1/sync/keyset HTTP/1.1\r\n")) << request;
    std::vector<std::string> ours;
    for (const auto& name : header_names(request)) {
        // These two are left out so that the comparison covers the order of the client's other
        // headers, wherever host and content-length were placed.
        if (name != "host" && name != "content-length") ours.push_back(name);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"authorization", "user-agent", "x-quorvane-client", "x-quorvane-platform",
                                              "accept", "x-quorvane-device-proof", "if-match", "content-type"}));
    EXPECT_EQ(header_value(request, "user-agent"), "QuorvaneDesktop/1.0.2 (linux)");
    EXPECT_EQ(header_value(request, "x-quorvane-platform"), "linux");
    EXPECT_EQ(header_value(request, "if-match"), "2");
    // The bytes 1 and 2 are AQI= in base64, and the members stand in alphabetical order without
    // spaces.
    EXPECT_TRUE(request.ends_with(R"({"body":"AQI=","expect_generation":2,"generation":3})")) << request;

    // The same request to the fake: token and proof are checked there.
    auto keyset = client().put_keyset(wire::SealedKeyset{1, {1, 2}}, 0);
    ASSERT_TRUE(keyset) << keyset.error().debug();
    EXPECT_EQ(*keyset, 1u);
    EXPECT_EQ(relay().if_match_mismatches(), 0u);
}

TEST_F(RelayTest, trailing_slashes_of_the_base_make_no_difference) {
    for (const std::string tail : {"", "/", "//"}) {
        auto made = client_with_margin(*state, service.base() + tail, 0, clock.clock());
        ASSERT_TRUE(made);
        // Checks the URL as text; the call after it shows that a request to such a base is also
        // answered.
        EXPECT_EQ(made->url("/v1/sync/pull", "a=1"), service.base() + "/v1/sync/pull?a=1") << tail;
        ASSERT_TRUE(made->state()) << tail;
    }
    // All three requests arrived under the same path; a doubled slash in one of them would leave
    // the count at two.
    EXPECT_EQ(seen("/v1/sync/state").size(), 3u);
}

TEST_F(RelayTest, overload_answers_wait_as_the_relay_asks_or_by_the_jitter) {
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> retry_after;
        std::vector<Millis> waits;  // before the answer that succeeds
    };
    // The clock's wall time falls at 15:06:40 GMT on the day of the first HTTP date, so 15:06:45
    // is five seconds ahead. A date in the past asks for nothing, which leaves the jittered wait
    // of 503: half of 2'000 ms. For 429 the first ceiling is 400 ms, so its jittered wait is 200
    // ms, and "+3" wins over it with 3'000 ms.
    const Case cases[] = {
        {"retry-after in seconds", 503, "5", {Millis(5'000)}},
        {"an HTTP date: the seconds until it", 503, "Sun, 15 Jun 2025 15:06:45 GMT", {Millis(5'000)}},
        {"an HTTP date already past asks no wait", 503, "Wed, 21 Oct 2015 07:28:00 GMT", {Millis(1'000)}},
        {"a plus sign counts", 429, "+3", {Millis(3'000)}},
        {"a negative value is ignored", 429, "-3", {Millis(200)}},
        {"none: half the ceiling", 429, std::nullopt, {Millis(200)}},
    };
    for (const auto& c : cases) {
        // A new record for each case, or slept() would still hold the waits of the cases before.
        RecordingClock fresh;
        clock = fresh;
        // Without every_call or calls(n) the fault meets a single request, so the second attempt
        // succeeds and exactly one wait is recorded.
        relay().fault(RelayRoute::State, RelayFault::status_of(c.status, c.retry_after));
        auto answer = client().state();
        EXPECT_TRUE(answer) << c.name;
        EXPECT_EQ(clock.slept(), c.waits) << c.name;
    }
}

TEST_F(RelayTest, retries_run_out_into_the_mapped_status) {
    relay().fault(RelayRoute::State, RelayFault::status_of(503).every_call());
    auto unavailable = client().state();
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().kind, Kind::Unavailable);
    // Four waits of half their ceilings: 2 s, 4 s, 8 s and 16 s for 503.
    EXPECT_EQ(clock.slept(), (std::vector<Millis>{Millis(1'000), Millis(2'000), Millis(4'000), Millis(8'000)}));
    // The first attempt and four retries. There are four waits for five calls because nothing is
    // slept after the last failure.
    EXPECT_EQ(relay().calls(RelayRoute::State), 5u);

    relay().clear_faults();
    relay().fault(RelayRoute::Devices, RelayFault::status_of(429, "7").every_call());
    auto limited = client().devices();
    ASSERT_FALSE(limited);
    // The 7 seconds of Retry-After are used for the waits and are also handed to the caller in the
    // error.
    EXPECT_EQ(limited.error(), RelayError::rate_limited(7));

    // These two end as Unavailable, like 503, but after a single request: they are not treated as
    // overload, which is what earns a retry.
    for (int status : {500, 502}) {
        relay().clear_faults();
        // The loop uses the same route twice, so the calls are counted as a difference.
        const auto before = relay().calls(RelayRoute::Events);
        relay().fault(RelayRoute::Events, RelayFault::status_of(status).every_call());
        auto failed = client().events();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, Kind::Unavailable);
        EXPECT_EQ(relay().calls(RelayRoute::Events) - before, 1u) << status;
    }
}

TEST_F(RelayTest, a_wait_longer_than_an_attempt_may_take_is_not_slept) {
    // The client does not shorten such a wait to something it could sleep; it gives up and returns
    // the mapped status at once.
    relay().fault(RelayRoute::State, RelayFault::status_of(503, "86400"));
    auto answer = client().state();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::Unavailable);
    relay().fault(RelayRoute::State, RelayFault::status_of(429, "31"));
    answer = client().state();
    ASSERT_FALSE(answer);
    // The caller still learns the 31 seconds, although the client did not wait them out.
    EXPECT_EQ(answer.error(), RelayError::rate_limited(31));
    EXPECT_TRUE(clock.slept().empty());
    // One request for each of the two calls, so neither was retried.
    EXPECT_EQ(relay().calls(RelayRoute::State), 2u);
}

TEST_F(RelayTest, a_reset_connection_is_retried_and_a_refused_one_is_not) {
    // Each attempt opens a new connection and so meets the next step: a reset, then a close
    // without an answer, then a proper reply.
    RawServer raw({{RawServer::Act::Reset, {}},
                   {RawServer::Act::Close, {}},
                   {RawServer::Act::Reply, RawServer::reply(200, kStateAnswer)}});
    auto made = client_with_margin(*state, raw.base(), 0, clock.clock());
    ASSERT_TRUE(made);
    auto answer = made->state();
    ASSERT_TRUE(answer) << answer.error().debug();
    EXPECT_EQ(answer->device_limit, 4u);
    EXPECT_EQ(raw.requests().size(), 3u);
    // Broken connections back off from the same 400 ms ceiling as a 429: half of 400, then half of
    // 800.
    EXPECT_EQ(clock.slept(), (std::vector<Millis>{Millis(200), Millis(400)}));

    // A port nobody listens on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The probe was bound to port 0 and never listens. Reading its port and closing it yields a
    // number at which a connection is refused.
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    auto nowhere = client_with_margin(*state, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 0,
                                      clock.clock());
    ASSERT_TRUE(nowhere);
    auto refused = nowhere->state();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Transport);
    // The clock is the one used above, so the two waits of the reset connection are still in its
    // record and a third would belong to the refused one.
    EXPECT_EQ(clock.slept().size(), 2u) << "no wait after a refused connection";
}

TEST_F(RelayTest, a_hanging_answer_times_out_and_the_next_attempt_answers) {
    relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::Hang));
    // The time limit runs in real time, unlike the waits between attempts, so a short one keeps
    // the test quick. The fault meets one request, and the second attempt is answered.
    auto answer = client().with_timeout(milliseconds(300)).state();
    ASSERT_TRUE(answer) << answer.error().debug();
    EXPECT_EQ(relay().calls(RelayRoute::State), 2u);
}

TEST_F(RelayTest, a_cancel_ends_a_long_back_off_at_once) {
    // 16 s is a wait the client accepts to sleep, unlike the 31 s refused above; a longer one
    // could end the call by itself before the cancel.
    relay().fault(RelayRoute::State, RelayFault::status_of(503, "16"));
    // Shared by the test and the client and read on another thread, hence atomic and held by a
    // shared pointer.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto made = client_with_margin(*state, service.base(), 0);  // real sleeps
    ASSERT_TRUE(made);
    RelayHttp cancellable = std::move(*made).with_cancel(flag);
    // Written by the thread and read after join(), which is what makes the access without a lock
    // valid.
    std::optional<RelayResult<wire::RelayState>> answer;
    std::thread running([&] { answer = cancellable.state(); });
    // The flag must not rise before the first request has arrived: a call cancelled earlier might
    // send nothing, and the back-off would not be tested.
    ASSERT_TRUE(fake::eventually([&] { return relay().calls(RelayRoute::State) == 1; }));
    const auto raised = std::chrono::steady_clock::now();
    flag->store(true);
    running.join();
    const auto took = std::chrono::steady_clock::now() - raised;
    // The star unwraps the optional, so this tests the result inside it and not whether the thread
    // delivered one.
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), RelayError::transport("cancelled"));
    // Nowhere near the 16 s asked for: the wait is sliced into 50 ms pieces.
    EXPECT_LT(took, std::chrono::seconds(5));
    // The cancelled wait is not followed by another attempt.
    EXPECT_EQ(relay().calls(RelayRoute::State), 1u);
}

TEST_F(RelayTest, one_renewal_after_a_401_and_issued_reports_the_new_token) {
    RelayHttp renewing = client();
    const auto before = renewing.issued();
    ASSERT_TRUE(before);
    // The first attempt gets a 401, the client renews the token, and the attempt after that
    // succeeds within the same state() call.
    relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::TokenExpiredOnce));
    ASSERT_TRUE(renewing.state());
    EXPECT_EQ(renewals(), 1u);
    const auto after = renewing.issued();
    ASSERT_TRUE(after);
    // The same client reports a different first value after the renewal, so issued() follows the
    // session and is not fixed when the client is made. The second value does not change.
    EXPECT_NE(after->first, before->first);
    EXPECT_EQ(after->second, before->second);

    // Two faulty answers: one for the first attempt and one for the attempt after the renewal. The
    // allowance of one renewal belongs to a call, not to the client, so the total rises from 1 to
    // 2.
    relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::TokenExpiredOnce).calls(2));
    auto refused = renewing.state();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Unauthorized);
    EXPECT_EQ(renewals(), 2u) << "a second 401 is answered, not renewed again";
}

TEST_F(RelayTest, unknown_devices_and_fresh_prompt_clients_are_not_renewed) {
    // The text is recognised in spite of its capitals and surrounding spaces, and it decides the
    // matter before a renewal is tried.
    relay().fault(RelayRoute::State, RelayFault::status_of(401, std::nullopt, R"({"error":" Unknown Device "})"));
    auto unknown = client().state();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, Kind::UnknownDevice);
    EXPECT_EQ(renewals(), 0u);
    relay().fault(RelayRoute::State, RelayFault::status_of(401, std::nullopt, R"({"error":"device cut off"})"));
    auto cut_off = client().state();
    ASSERT_FALSE(cut_off);
    EXPECT_TRUE(cut_off.error().is_cut_off());
    EXPECT_EQ(renewals(), 0u) << "no renewal lets a device that was cut off in";

    RelayHttp prompt = client().without_retries();
    EXPECT_EQ(prompt.retries(), 0u);
    // The same fault that an ordinary client survives by renewing; here the 401 goes straight to
    // the caller and no refresh request is sent.
    relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::TokenExpiredOnce));
    auto held_off = prompt.state();
    ASSERT_FALSE(held_off);
    EXPECT_EQ(held_off.error().kind, Kind::Unauthorized);
    EXPECT_EQ(renewals(), 0u);
    // After its first minute it renews like any client.
    clock.advance(Millis(60'000));
    // Exactly 60'000 ms have passed on the steady clock, so the end of the minute itself already
    // allows a renewal.
    relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::TokenExpiredOnce));
    // This client has no retries, yet the call succeeds: the attempt after a renewal is not
    // counted as one.
    EXPECT_TRUE(prompt.state());
    EXPECT_EQ(renewals(), 1u);
}

TEST_F(RelayTest, a_signed_out_session_sends_nothing) {
    RelayHttp bound = client();
    // The client was made before the sign-out. It must look at the session again when called, or
    // it would send a token that no longer belongs to anyone signed in.
    state->sign_out_locally();
    auto answer = bound.state();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::Unauthorized);
    EXPECT_TRUE(seen("/v1/sync/state").empty());

    // Here the refusal comes earlier and with another error type: no client is made at all, and
    // kind() is a text instead of a RelayError kind.
    auto gated = client_with_margin(*state, service.base(), 0);
    ASSERT_FALSE(gated);
    EXPECT_EQ(gated.error().kind(), "syncGated");
    EXPECT_EQ(gated.error().display().find("sign in to sync") != std::string::npos, true) << gated.error().display();

    // Without a session or a token the client can still be constructed; the calls on it are what
    // fail.
    RelayHttp tokenless(service.base(), "linux", std::nullopt, std::nullopt, nullptr, clock.clock());
    EXPECT_EQ(tokenless.state().error().kind, Kind::Unauthorized);
    EXPECT_FALSE(tokenless.issued());
}

TEST_F(RelayTest, a_body_of_the_cap_is_read_and_one_byte_more_is_refused) {
    relay().fault(RelayRoute::Pull, RelayFault::of(RelayFault::Kind::Oversized));
    auto pulled = client().pull(wire::PullRequest{wire::RelayDeviceId{"d1"}, std::nullopt, {}, 10});
    ASSERT_FALSE(pulled);
    // A pull has a cap of its own, 34 * 1024 * 1024 = 35'651'584 bytes, far above the 65'536 that
    // the events route reports below.
    EXPECT_EQ(pulled.error(),
              RelayError::malformed("the relay's response to GET /v1/sync/pull is too large (over 35651584 bytes)"));

    RelayFault exactly = RelayFault::of(RelayFault::Kind::Oversized);
    // Exactly the cap must pass. The error then names a missing member, which the client can find
    // only by parsing the body, so the size check did not stop it.
    exactly.bytes = kSmallCap;
    relay().fault(RelayRoute::State, exactly);
    auto read = client().state();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), RelayError::malformed("missing `op_count`")) << "read whole, then found lacking";

    // Error answers are capped too. A plain 500 would be Unavailable, but one byte over the cap,
    // 65'537, is reported as a body that is too large.
    relay().fault(RelayRoute::Events, RelayFault::status_of(500, std::nullopt, std::string(kSmallCap + 1, ' ')));
    auto failed = client().events();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              RelayError::malformed("the relay's response to GET /v1/sync/events is too large (over 65536 bytes)"));
}

TEST(RelayStatus, every_status_maps_as_the_client_reads_it) {
    struct Case {
        int status;
        std::string body;
        bool pairing;
        RelayError expected;
    };
    // The text is twice as long as needed to pass the limit in bytes as well as in characters: the
    // expected message keeps 200 characters, which are 400 bytes. A cut at 200 bytes would keep
    // 100 of them.
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";  // 300 two-byte characters
    std::string cut;
    for (int i = 0; i < 200; ++i) cut += "\xC3\xA9";
    // The 401 and 409 texts match without regard to case and outer spaces, while the 403 text must
    // match exactly, or it becomes a transport error. Numbers that are missing or negative count
    // as 0, and limit_bytes wins over limit. With pairing set, 409, 410 and 429 get meanings of
    // their own, while 5xx stays Unavailable.
    const Case cases[] = {
        {400, R"({"message":"no device"})", false, RelayError::malformed("no device")},
        {400, "", false, RelayError::malformed("bad request")},
        {401, R"({"error":" Unknown Device "})", false, RelayError::of(Kind::UnknownDevice)},
        {401, R"({"error":"token expired"})", false, RelayError::of(Kind::Unauthorized)},
        {401, R"({"error":" Device Cut Off "})", false, RelayError::cut_off()},
        {402, "{}", false, RelayError::quota_exceeded(0, 0)},
        {403, R"({"error":"sync is not open on this server"})", false, RelayError::of(Kind::SyncClosed)},
        {403, R"({"error":"Sync is not open on this server"})", false,
         RelayError::transport("unexpected status 403: Sync is not open on this server")},
        {403, R"({"error":" sync is not open on this server"})", false,
         RelayError::transport("unexpected status 403:  sync is not open on this server")},
        {409, R"({"error":" COLLECT FLOOR ","accept":12})", false, RelayError::collect_floor(12)},
        {409, R"({"generation":7})", false, RelayError::generation_conflict(7)},
        {409, "", false, RelayError::generation_conflict(0)},
        {409, R"({"generation":-7})", false, RelayError::generation_conflict(0)},
        {409, "", true, RelayError::of(Kind::PairSessionAnswered)},
        {410, "", false, RelayError::of(Kind::CursorGone)},
        {410, "", true, RelayError::of(Kind::PairSessionGone)},
        {412, "", true, RelayError::of(Kind::PairNotConfirmed)},
        {413, R"({"limit_bytes":9,"limit":3})", false, RelayError::too_large(9)},
        {413, R"({"limit":3})", false, RelayError::too_large(3)},
        {413, "", false, RelayError::too_large(0)},
        {429, "", true, RelayError::of(Kind::PairRateLimited)},
        {500, "", false, RelayError::of(Kind::Unavailable)},
        {599, "", true, RelayError::of(Kind::Unavailable)},
        {418, R"({"message":"teapot"})", false, RelayError::transport("unexpected status 418: teapot")},
        {418, "", false, RelayError::transport("unexpected status 418")},
        {418, R"({"error":")" + accented + R"("})", false, RelayError::transport("unexpected status 418: " + cut)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map_status(static_cast<std::uint16_t>(c.status), c.body, std::nullopt, c.pairing), c.expected)
            << c.status << " " << c.body;
    }
    // Retry-After is passed in as seconds already read. Its absence is kept as such in the error,
    // unlike a missing number in a body, which becomes 0.
    EXPECT_EQ(map_status(429, "", 12, false), RelayError::rate_limited(12));
    EXPECT_EQ(map_status(429, "", std::nullopt, false), RelayError::rate_limited(std::nullopt));
}

TEST(RelayBackoff, ceilings_double_to_thirty_seconds_and_retry_after_wins_when_longer) {
    // Takes the nanoseconds past a whole second; below 1'000'000 they are also the position within
    // the millisecond, from which the jitter is taken.
    const auto at = [](long long nanos_in_ms) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000) +
                                                     std::chrono::nanoseconds(nanos_in_ms));
    };
    const auto most = at(999'999);  // the jitter is clamped to 0.999
    // 400 * 0.999 = 399.6, and the fraction is dropped.
    EXPECT_EQ(backoff_wait(0, std::nullopt, false, most), Millis(399));
    // Retry 3 has doubled the ceiling three times: 400 * 8 = 3'200, times 0.999 is 3'196.8.
    EXPECT_EQ(backoff_wait(3, std::nullopt, false, most), Millis(3'196));
    // The flag raises the first ceiling from 400 to 2'000 ms: 2'000 * 8 * 0.999 = 15'984.
    EXPECT_EQ(backoff_wait(3, std::nullopt, true, most), Millis(15'984));
    // Forty doublings would be far beyond the limit, so the ceiling stays at 30'000 ms, and 30'000
    // * 0.999 = 29'970.
    EXPECT_EQ(backoff_wait(40, std::nullopt, true, most), Millis(29'970));
    // The jitter covers the whole range down to zero, so a retry may follow without a wait.
    EXPECT_EQ(backoff_wait(0, std::nullopt, true, at(0)), Millis(0));
    EXPECT_EQ(backoff_wait(0, 1, true, at(999'999)), Millis(1'998)) << "1 s is not longer than 1.998 s";
    EXPECT_EQ(backoff_wait(0, 2, true, at(999'999)), Millis(2'000));
    // A wall clock before the epoch must not produce a negative wait; at a whole second the jitter
    // is 0, and a Retry-After of 0 adds nothing.
    EXPECT_EQ(backoff_wait(0, 0, false, std::chrono::system_clock::time_point(std::chrono::seconds(-5))), Millis(0));
}

TEST(RelayLimits, pulls_and_chunk_uploads_get_their_own_time_limits) {
    EXPECT_EQ(pull_time_limit(std::nullopt), Millis(30'000));
    // A pull that asks the relay to hold it for 25 s gets 20 s on top, so the client does not give
    // up while the relay is still allowed to wait.
    EXPECT_EQ(pull_time_limit(Millis(25'000)), Millis(45'000));
    // The largest value is returned as it is; adding to it would overflow.
    EXPECT_EQ(pull_time_limit(Millis::max()), Millis::max());
    // 200'000 bytes hold three whole blocks of 65'536, and each adds 1'000 ms. One byte short of a
    // block, as in the next check, adds nothing.
    EXPECT_EQ(chunk_time_limit(Millis(30'000), 200'000), Millis(33'000));
    EXPECT_EQ(chunk_time_limit(Millis(30'000), 65'535), Millis(30'000));
    EXPECT_EQ(chunk_time_limit(Millis::max(), 1 << 20), Millis::max());
}

}  // namespace
}  // namespace quorvane::sync_client::relay::testing
