// The answering client against the service fake's "/v1/ask": what it sends,
// how it retries, renews and reads, and that calls never overlap.
#include "llm/http_llm_client.hpp"

#include <gtest/gtest.h>

#include <ask_routes.hpp>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ask/answering_llm.hpp"
#include "diag/log.hpp"
#include "llm/request.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::llm {
namespace {

using namespace std::chrono_literals;
using quorvane_ask::ChatMessage;
using quorvane_ask::LlmError;
using quorvane_ask::LlmMode;
using quorvane_ask::Role;
using testing::AskReply;
using testing::delta_event;

// The same id appears literally in the body expected by the first test; change both together.
const quorvane_ask::LlmRequestMeta kMeta{"0123456789abcdef0123456789abcdef"};
const std::vector<ChatMessage> kAsk = {{"Answer from the notes.", Role::System},
                                       {"where is the key?", Role::User}};

// A keychain in memory, for a device binding whose proofs the test reads.
class MapStore : public auth::SecretStore {
public:
    // A missing item is a success holding an empty optional, not an error. That lets
    // load_or_create begin with an empty store.
    auth::AuthResult<std::optional<auth::SecretBytes>> get(std::string_view item) override {
        const auto found = items.find(std::string(item));
        if (found == items.end()) return std::optional<auth::SecretBytes>{};
        return std::optional<auth::SecretBytes>(found->second);
    }
    auth::AuthResult<void> set(std::string_view item,
                               std::span<const std::uint8_t> value) override {
        items[std::string(item)] = auth::SecretBytes(value.begin(), value.end());
        return {};
    }
    // Erasing an absent key does nothing, so removing an item twice also succeeds.
    auth::AuthResult<void> remove(std::string_view item) override {
        items.erase(std::string(item));
        return {};
    }
    std::map<std::string, auth::SecretBytes> items;
};

// Fixture with a new fake for each test. Scripted replies are used up in order, one per send, and
// once none is left the fake's responder answers. Many tests rely on this: a call that should fail
// after one scripted reply would succeed if the client sent again. Clients are locals of the test
// bodies, so they are gone before the fake is.
class AnsweringClient : public ::testing::Test {
protected:
    testing::ServiceFake fake;
    std::vector<std::chrono::milliseconds> slept;
    std::mutex slept_mutex;

    // Sleeps are recorded, not slept: back-off is tested without waiting.
    CallTiming recorded_sleeps() {
        CallTiming timing;
        // The callback captures the fixture and may run on several threads at once, as in
        // TwoClientsNeverOverlap, hence the lock.
        timing.sleep = [this](std::chrono::milliseconds d) {
            std::lock_guard lock(slept_mutex);
            slept.push_back(d);
        };
        // Short enough that the 5 s silences scripted below pass the limit without slowing the
        // tests much.
        timing.idle = 1s;
        return timing;
    }
    // The client sleeps a long wait in steps, so tests compare the sum and do not depend on the
    // step size.
    std::chrono::milliseconds total_slept() {
        std::lock_guard lock(slept_mutex);
        std::chrono::milliseconds sum{0};
        for (auto d : slept) sum += d;
        return sum;
    }
    // Each call makes a new gate, so clients built here do not exclude one another. The client
    // holds mutexes and an atomic and cannot be moved; returning the temporary directly builds it
    // in the caller's variable.
    HttpLlmClient client(std::string token = "token-1") {
        return HttpLlmClient(fake.base(), std::move(token), std::make_shared<std::mutex>(),
                             recorded_sleeps());
    }
    // The first member of each event is the pause before it; 0 ms sends the lines back to back.
    static AskReply events(std::vector<std::string> lines) {
        AskReply reply;
        for (auto& line : lines) reply.events.emplace_back(0ms, std::move(line));
        return reply;
    }
    static AskReply status(int code, std::string body = "{}",
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
        AskReply reply;
        reply.status = code;
        reply.body = std::move(body);
        reply.headers = std::move(headers);
        return reply;
    }
    // Returns a snapshot: later sends do not change a list already taken.
    std::vector<testing::AskVisit> visits() { return fake.ask().visits(); }
};

TEST_F(AnsweringClient, SendsTheHeadersInOrderAndTheExactBody) {
    auto plain = client();
    fake.ask().script(events({delta_event("Under "), delta_event("the mat."), "data: [DONE]\n"}));
    std::string streamed;
    quorvane_ask::DeltaSink sink([&](std::string_view d) {
        streamed += d;
        return false;
    });
    ASSERT_EQ(*plain.stream({{"hi", Role::User}}, LlmMode::Qa, kMeta, sink), "Under the mat.");
    EXPECT_EQ(streamed, "Under the mat.");

    MapStore store;
    // The store is empty, so this makes a new key. No key is trusted by the fake in this test, so
    // it records no problem for either request.
    auto binding = auth::DeviceBinding::load_or_create(store);
    ASSERT_TRUE(binding);
    auto bound = client();
    bound.set_binding(*binding);
    ASSERT_TRUE(bound.complete({{"hi", Role::User}}, LlmMode::Qa, kMeta));

    const auto seen = visits();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& visit : seen) EXPECT_EQ(visit.problem, "");
    const auto& first = seen[0].request;
    EXPECT_EQ(first.body, R"({"messages":[{"content":"hi","role":"user"}],"mode":"qa",)"
                          R"("question_id":"0123456789abcdef0123456789abcdef","stream":true})");
    // The fake's server keeps headers by name; their order is asserted on
    // the list the client hands the transfer.
    for (const auto& line : ask_headers("token-1", std::nullopt)) {
        // Splits at the first colon and space, and +2 skips both, so a value that itself contains
        // a colon stays whole.
        const auto colon = line.find(": ");
        EXPECT_EQ(first.header(line.substr(0, colon)), line.substr(colon + 2));
    }
    // The fake answers an absent header with empty text, so the unbound client must show none and
    // the bound one must show some.
    EXPECT_EQ(first.header("x-quorvane-device-proof"), "");
    EXPECT_NE(seen[1].request.header("x-quorvane-device-proof"), "");
}

TEST_F(AnsweringClient, ATrustedDeviceKeyIsVerifiedOnEveryRequest) {
    MapStore store;
    MapStore other_store;
    auto binding = auth::DeviceBinding::load_or_create(store);
    auto other = auth::DeviceBinding::load_or_create(other_store);
    ASSERT_TRUE(binding && other);
    // Once a key is trusted, the fake refuses a missing proof as well as one made with another
    // key. Without this line the second and third cases would succeed.
    fake.ask().trust(binding->public_key());
    const struct {
        // Points into the two results above; null means the client gets no binding at all.
        const auth::DeviceBinding* bound;
        int status;
        const char* problem;
    } cases[] = {
        {&*binding, 200, ""},
        {&*other, 400, "bad device proof"},
        {nullptr, 400, "device proof missing"},
    };
    for (const auto& c : cases) {
        auto sender = client();
        if (c.bound) sender.set_binding(*c.bound);
        const auto reply = sender.complete(kAsk, LlmMode::Qa, kMeta);
        EXPECT_EQ(reply.has_value(), c.status == 200) << c.problem;
        EXPECT_EQ(visits().back().problem, c.problem);
    }
}

TEST_F(AnsweringClient, TheBudgetHoldsOnTheWire) {
    // The two extra slashes also check that the address is joined without them, see the target
    // below.
    auto c = HttpLlmClient(fake.base() + "//", "token-1", std::make_shared<std::mutex>(),
                           recorded_sleeps());
    // 16,000 + 8,000 is exactly the budget of 24,000, which must go out unchanged; one more
    // character in the first message triggers the cut.
    const std::vector<ChatMessage> exact = {{std::string(16'000, 's'), Role::System},
                                            {std::string(8'000, 'u'), Role::User}};
    auto over = exact;
    over[0].content += "s";
    ASSERT_TRUE(c.complete(exact, LlmMode::Qa, kMeta));
    ASSERT_TRUE(c.complete(over, LlmMode::Qa, kMeta));
    const auto seen = visits();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].request.target, "/v1/ask");
    EXPECT_EQ(seen[0].request.json()["messages"][0]["content"], exact[0].content);
    const std::string cut = seen[1].request.json()["messages"][0]["content"];
    // size() gives the marker's 49 bytes, but its ellipsis takes three bytes and counts once,
    // hence + 2. That leaves 16,000 - 47 = 15,953 letters, and 15,953 + 47 + 8,000 is 24,000
    // again.
    EXPECT_EQ(cut, std::string(16'000 - kTruncationMarker.size() + 2, 's') +
                       std::string(kTruncationMarker));
}

TEST_F(AnsweringClient, UpstreamLimitIsRetriedFourTimesThenReported) {
    auto c = client();
    // Five replies cover the first send and its four retries. With fewer, the responder would
    // answer a retry and the call would succeed.
    for (int i = 0; i < 5; ++i)
        fake.ask().script(status(429, R"({"code":"upstream_rate_limited","retry_after":7})"));
    const auto result = c.complete(kAsk, LlmMode::Qa, kMeta);
    ASSERT_FALSE(result);
    // The body has neither an error nor a detail member, so its code becomes the error text.
    EXPECT_EQ(result.error(), LlmError::http(429, "upstream_rate_limited"));
    EXPECT_EQ(visits().size(), 5u);
    EXPECT_EQ(c.upstream_limit(), (UpstreamLimit{UpstreamLimit::Kind::Wait, 7}));

    // A success keeps the observation; a failure that is no limit clears it.
    ASSERT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
    EXPECT_EQ(c.upstream_limit().kind, UpstreamLimit::Kind::Wait);
    fake.ask().script(status(500));
    ASSERT_FALSE(c.complete(kAsk, LlmMode::Qa, kMeta));
    EXPECT_EQ(c.upstream_limit().kind, UpstreamLimit::Kind::NotRateLimited);
}

TEST_F(AnsweringClient, ServerErrorsAreNotRetried) {
    // The cases fix where the error text comes from: an empty body gives none, a string under
    // error is used, text that is not JSON is trimmed and used, and an error that is an object is
    // passed over for detail.
    const struct {
        int status;
        std::string body;
        std::optional<std::string> text;
    } cases[] = {{500, "", std::nullopt},
                 {502, R"({"error":"bad gateway"})", "bad gateway"},
                 {504, "  gateway timed out  ", "gateway timed out"},
                 {400, R"({"error":{"k":1},"detail":"why"})", "why"}};
    for (const auto& c : cases) {
        // The fake is shared by the cases and its visits add up, so each case compares with the
        // count before it.
        const auto before = visits().size();
        auto one = client();
        fake.ask().script(status(c.status, c.body));
        const auto result = one.complete(kAsk, LlmMode::Qa, kMeta);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), LlmError::http(static_cast<std::uint16_t>(c.status), c.text))
            << c.status;
        EXPECT_EQ(visits().size(), before + 1) << c.status;
    }
    EXPECT_TRUE(slept.empty());
}

TEST_F(AnsweringClient, OneRenewalAfterA401) {
    int renewals = 0;
    // Builds a renewer with a fixed outcome. The outcome is captured by value because the returned
    // lambda outlives the parameter, while the counter is captured by reference so that the test
    // sees it.
    auto renewing = [&](RenewOutcome outcome) {
        return [&renewals, outcome](const std::string& rejected) {
            ++renewals;
            EXPECT_EQ(rejected, "stale");
            return outcome;
        };
    };
    {
        // Nothing is scripted: the fake itself refuses the bearer "stale" with a 401. The renewed
        // token is then used for the second send and kept for later calls.
        auto c = client("stale");
        c.set_renewer(renewing(FreshToken{"fresh"}));
        EXPECT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
        EXPECT_EQ(c.bearer(), "fresh");
        EXPECT_EQ(renewals, 1);
    }
    {
        // Two 401s: the renewer runs once and the second fails the call.
        auto c = client("stale");
        // Handing back the refused token produces the second 401. A client that renewed on each
        // 401 would loop here.
        c.set_renewer(renewing(FreshToken{"stale"}));
        renewals = 0;
        EXPECT_EQ(c.complete(kAsk, LlmMode::Qa, kMeta).error(),
                  LlmError::http(401, "token expired"));
        EXPECT_EQ(renewals, 1);
    }
    {
        auto c = client("stale");
        c.set_renewer(renewing(NoSessionLeft{}));
        // The renewer's answer replaces the 401, so the caller learns that no session is left and
        // not merely that a token was refused.
        EXPECT_EQ(c.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::no_session());
    }
    auto signed_out = HttpLlmClient(fake.base(), std::nullopt, std::make_shared<std::mutex>());
    EXPECT_EQ(signed_out.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::no_session());
    auto refusing =
        HttpLlmClient::refusing(fake.base(), LlmError::offline(), std::make_shared<std::mutex>());
    // Counted just before the refusing client's call, so the check below concerns that call alone.
    const auto before = visits().size();
    EXPECT_EQ(refusing.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::offline());
    EXPECT_EQ(visits().size(), before);
}

TEST_F(AnsweringClient, ReadingTheReply) {
    {
        // A reset mid-stream loses the reply, text so far included.
        AskReply reset = events({delta_event("partial "), delta_event("never")});
        // The connection breaks five bytes into the second event, when the first delta has already
        // arrived complete. The result is still an error, and it is not retried, since the
        // responder would have answered a second send.
        reset.reset_after = delta_event("partial ").size() + 5;
        fake.ask().script(reset);
        auto c = client();
        EXPECT_EQ(c.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::bad_response());
        quorvane_ask::LlmClient& inner = c;
        ask::AnsweringLlm host(inner);
        // A scripted reply serves one send, so the same reset is queued again for the call through
        // the wrapper.
        fake.ask().script(reset);
        EXPECT_EQ(host.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::bad_response());
    }
    {
        // A success without a body gives an empty string, and the sink is not called at all.
        fake.ask().script(status(204, ""));
        auto c = client();
        int calls = 0;
        quorvane_ask::DeltaSink sink([&](std::string_view) { return ++calls > 0; });
        EXPECT_EQ(*c.stream(kAsk, LlmMode::Qa, kMeta, sink), "");
        EXPECT_EQ(calls, 0);
    }
    {
        fake.ask().script(events({delta_event("Cut"),
                                  R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})"
                                  "\n"}));
        auto c = client();
        // Reaching the length limit is no error: the text is returned as usual, and truncated() is
        // what tells the caller that it is incomplete.
        EXPECT_EQ(*c.complete(kAsk, LlmMode::Qa, kMeta), "Cut");
        EXPECT_TRUE(c.truncated());
        // The next call starts clear (the responder answers it).
        ASSERT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
        EXPECT_FALSE(c.truncated());
    }
    {
        // A sink that stops ends the call with the text so far.
        fake.ask().script(events({delta_event("one "), delta_event("two "), delta_event("three")}));
        auto c = client();
        // The delta on which the sink stops is still part of the result; the one after it is not.
        quorvane_ask::DeltaSink sink([](std::string_view d) { return d == "two "; });
        EXPECT_EQ(*c.stream(kAsk, LlmMode::Qa, kMeta, sink), "one two ");
    }
}

TEST_F(AnsweringClient, NoRouteIsOffline) {
    int port = 0;
    {
        testing::ServiceFake gone;
        // The fake ends with this block, which leaves a port where nothing listens, so the
        // connection is refused.
        port = gone.port();
    }
    auto c = HttpLlmClient("http://127.0.0.1:" + std::to_string(port), "secret-bearer",
                           std::make_shared<std::mutex>(), recorded_sleeps());
    const auto result = c.complete(kAsk, LlmMode::Qa, kMeta);
    EXPECT_EQ(result.error(), LlmError::offline());
}

TEST_F(AnsweringClient, IdleLimitsNotTotals) {
    // A reply that keeps streaming for longer than the idle limit completes.
    AskReply steady;
    // Five pauses of 300 ms make 1.5 s in all, over the 1 s limit, but no single pause reaches it.
    for (int i = 0; i < 5; ++i) steady.events.emplace_back(300ms, delta_event("."));
    fake.ask().script(steady);
    auto c = client();  // idle limit 1 s
    EXPECT_EQ(*c.complete(kAsk, LlmMode::Qa, kMeta), ".....");

    // A reply that goes silent mid-body past the limit is lost.
    AskReply silent = events({delta_event("so far")});
    silent.hang_mid_body = 5s;
    fake.ask().script(silent);
    // The headers had arrived, so this is a bad response and not a time-out, and the client does
    // not send again.
    EXPECT_EQ(c.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::bad_response());
}

TEST_F(AnsweringClient, ASilenceBeforeTheHeadersIsATimeOutAndRetried) {
    AskReply silent;
    silent.hang_before_headers = 5s;
    auto c = client();  // idle limit 1 s
    c.set_max_retries(1);
    fake.ask().script(silent);
    // One silent send, then the responder answers the retry.
    EXPECT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
    // With one retry allowed, both sends must be silent for the call to fail. The two calls make
    // two sends each, which gives the four visits below.
    fake.ask().script(silent);
    fake.ask().script(silent);
    EXPECT_EQ(c.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::timed_out());
    EXPECT_EQ(visits().size(), 4u);
}

TEST_F(AnsweringClient, ARetryAfterWaitIsBoundedAndInterruptible) {
    {
        auto c = client();
        fake.ask().script(status(503, "{}", {{"retry-after", "86400"}}));
        ASSERT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
        // A day is cut down to the cap of 120 s. The next block asks for exactly 120 s and gets
        // it, so no jitter is added at the cap.
        EXPECT_EQ(total_slept(), 120s);
    }
    {
        slept.clear();
        auto c = client();
        fake.ask().script(status(503, "{}", {{"retry-after", "120"}}));
        ASSERT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
        EXPECT_EQ(total_slept(), 120s);
    }
    {
        slept.clear();
        auto c = client();
        fake.ask().script(status(503, "{}", {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}));
        ASSERT_TRUE(c.complete(kAsk, LlmMode::Qa, kMeta));
        // A date in the header is not turned into a wait; the sleep stays within the short
        // ordinary back-off.
        EXPECT_LT(total_slept(), 2s);
    }
    {
        // The notebook switches during the wait: the call ends at once.
        std::atomic<std::uint64_t> generation{1};
        // The pin holds generation 1 and goes stale when the counter becomes 2. It is declared
        // before the client and so outlives it.
        const quorvane_ask::GenerationPin pin{&generation, 1};
        CallTiming timing = recorded_sleeps();
        int steps = 0;
        timing.sleep = [&](std::chrono::milliseconds) {
            // The switch happens during the third step. The client must test the pin before a
            // fourth one, so exactly three steps run and no second request is sent.
            if (++steps == 3) generation.store(2);
        };
        HttpLlmClient c(fake.base(), "token-1", std::make_shared<std::mutex>(), timing);
        c.set_pin(&pin);
        const auto before = visits().size();
        fake.ask().script(status(429, "{}", {{"retry-after", "86400"}}));
        EXPECT_EQ(c.complete(kAsk, LlmMode::Qa, kMeta).error(), LlmError::cancelled());
        EXPECT_EQ(steps, 3);
        EXPECT_EQ(visits().size(), before + 1);
    }
}

TEST_F(AnsweringClient, TwoClientsNeverOverlap) {
    const UpstreamGate gate = std::make_shared<std::mutex>();
    for (int i = 0; i < 4; ++i) {
        AskReply slow;
        // Each reply takes about 90 ms, long enough for calls from the two threads to overlap if
        // the gate did not hold them apart.
        for (int j = 0; j < 3; ++j) slow.events.emplace_back(30ms, delta_event("x"));
        fake.ask().script(slow);
    }
    auto run = [&] {
        // Each thread has its own client, so the shared gate is the only thing that puts their
        // calls in order.
        HttpLlmClient c(fake.base(), "token-1", gate, recorded_sleeps());
        for (int i = 0; i < 2; ++i) EXPECT_EQ(*c.complete(kAsk, LlmMode::Qa, kMeta), "xxx");
    };
    std::thread a(run);
    std::thread b(run);
    a.join();
    b.join();
    auto seen = visits();
    ASSERT_EQ(seen.size(), 4u);
    // Sorting by arrival makes comparing neighbours enough: if each request arrives after the one
    // before it has completed, no two overlap.
    std::sort(seen.begin(), seen.end(),
              [](const auto& x, const auto& y) { return x.arrived < y.arrived; });
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].arrived, seen[i - 1].completed) << i;
}

TEST_F(AnsweringClient, TheLogHoldsNoBearerAndNoProof) {
    // Static because the log stays installed after this test, and its folder must last as long as
    // the process.
    static quorvane::testing::TempFolder log_folder;
    if (!diag::installed())
        diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    MapStore store;
    auto binding = auth::DeviceBinding::load_or_create(store);
    ASSERT_TRUE(binding);
    auto c = client("stale");
    c.set_binding(*binding);
    c.set_renewer(
        [](const std::string&) { return RenewOutcome{FreshToken{"renewed-secret-7f3a"}}; });
    // The 503 causes a retry and the 500 then ends the call, so both kinds of log entry are
    // written.
    fake.ask().script(status(503, R"({"error":"busy"})"));
    fake.ask().script(status(500, R"({"error":"broken"})"));
    ASSERT_FALSE(c.complete(kAsk, LlmMode::Qa, kMeta));

    std::ifstream in(diag::installed()->folder() / "diagnostic.log");
    std::stringstream log;
    log << in.rdbuf();
    const std::string text = log.str();
    // These two checks come first: they show that the log was really written, without which the
    // absence checks below would pass on an empty file.
    EXPECT_NE(text.find("upstream_retry"), std::string::npos);
    EXPECT_NE(text.find("upstream_failed"), std::string::npos);
    EXPECT_EQ(text.find("renewed-secret-7f3a"), std::string::npos);
    EXPECT_EQ(text.find("Bearer"), std::string::npos);
    for (const auto& visit : visits()) {
        const std::string proof = visit.request.header("x-quorvane-device-proof");
        // Makes sure that a proof was sent with each request, retries included, before the log is
        // searched for it.
        ASSERT_FALSE(proof.empty());
        EXPECT_EQ(text.find(proof), std::string::npos);
    }
}

TEST_F(AnsweringClient, NoBearerInAnyErrorText) {
    fake.ask().script(status(500, R"({"error":"nope"})"));
    // No renewer is set, so the 401 fails its call at once. Each pass of the loop uses one of the
    // two replies.
    fake.ask().script(status(401, R"({"error":"who"})"));
    auto c = client("secret-bearer-value");
    for (int i = 0; i < 2; ++i) {
        const auto result = c.complete(kAsk, LlmMode::Qa, kMeta);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string().find("secret-bearer-value"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvane::llm
