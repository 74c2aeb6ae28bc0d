// The request's preparation and the reply's reading, without a server: the
// input budget, the body, the event stream and the error body.
#include "llm/request.hpp"

#include <gtest/gtest.h>

#include "llm/error_reply.hpp"
#include "llm/event_stream.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::llm {
namespace {

using quorvane_ask::ChatMessage;
using quorvane_ask::Role;

// Counts scalars, not bytes, so the sum can be compared directly with kInputBudget.
std::size_t total(const std::vector<ChatMessage>& messages) {
    std::size_t n = 0;
    for (const auto& m : messages) n += quorvane_support::utf8::scalar_count(m.content);
    return n;
}

TEST(InputBudget, CutsTheLongestMessageToFitExactly) {
    const std::string e = "\u00e9";  // one scalar, two bytes: the budget counts scalars
    std::string twelve_thousand;
    for (int i = 0; i < 12'000; ++i) twelve_thousand += e;
    // 12,000 two-byte scalars and 12,000 one-byte ones make 24,000, which is exactly the budget,
    // so nothing may change. Counted in bytes it would be 36,000 and the messages would be cut.
    const std::vector<ChatMessage> exact = {{twelve_thousand, Role::System},
                                            {std::string(12'000, 'q'), Role::User}};
    EXPECT_EQ(apply_input_budget(exact), exact);

    auto over = exact;
    // One scalar more makes 24,001, and the user message is now the longest with 12,001. By bytes
    // the system message would be the longest, so the check that it is untouched also pins the
    // unit.
    over[1].content += "!";
    const auto cut = apply_input_budget(over);
    EXPECT_EQ(total(cut), kInputBudget);
    EXPECT_EQ(cut[0], over[0]);
    EXPECT_TRUE(cut[1].content.ends_with(kTruncationMarker));
    EXPECT_EQ(cut[1].role, Role::User);

    // Of two equally long messages only the later one is cut.
    const std::vector<ChatMessage> twins = {{std::string(12'001, 'a'), Role::User},
                                            {std::string(12'001, 'b'), Role::Assistant}};
    // 12,001 twice is 24,002. The first message keeps its 12,001, which leaves 24,000 - 12,001 =
    // 11,999 for the second, marker included.
    const auto twins_cut = apply_input_budget(twins);
    EXPECT_EQ(twins_cut[0], twins[0]);
    EXPECT_EQ(quorvane_support::utf8::scalar_count(twins_cut[1].content), 11'999u);

    // Others over the budget: the longest becomes the marker alone.
    const std::vector<ChatMessage> crowded = {{std::string(15'000, 's'), Role::System},
                                              {std::string(15'000, 'u'), Role::User},
                                              {std::string(20'000, 'l'), Role::User}};
    // The first two messages alone hold 30,000 scalars, so no room is left for the third. It still
    // isn't dropped, and the cut doesn't move on to the first message.
    const auto crowded_cut = apply_input_budget(crowded);
    EXPECT_EQ(crowded_cut[2].content, kTruncationMarker);
    EXPECT_EQ(crowded_cut[0], crowded[0]);
}

TEST(RequestBody, CompactWithKeysInByteOrder) {
    const std::string id(32, 'a');
    // The body is compared as text, so key order, the lack of spaces and the escaped quotes all
    // count: "content" before "role", and "messages", "mode", "question_id", "stream" at the top.
    EXPECT_EQ(
        request_body({{"Be brief.", Role::System}, {"Where \"is\" it?", Role::User}},
                     quorvane_ask::LlmMode::QaList, id),
        R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Where \"is\" it?","role":"user"}],)"
        R"("mode":"qa_list","question_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","stream":true})");
    // Comparing whole vectors pins the order of the headers too, with the device proof last.
    EXPECT_EQ(
        ask_headers("t", "p"),
        (std::vector<std::string>{
            "authorization: Bearer t", "user-agent: QuorvaneDesktop/" QUORVANE_VERSION " (linux)",
            "x-quorvane-client: desktop", "x-quorvane-platform: linux", "accept: text/event-stream",
            "content-type: application/json", "x-quorvane-device-proof: p"}));
    // Without a proof its header is left out rather than sent empty: seven less one.
    EXPECT_EQ(ask_headers("t", std::nullopt).size(), 6u);
    // Every trailing slash of the base is dropped before the path is joined, so two slashes and
    // none give the same address.
    EXPECT_EQ(ask_address("https://api.example//"), "https://api.example/v1/ask");
    EXPECT_EQ(ask_address("https://api.example"), "https://api.example/v1/ask");
}

// One run of the reader: each string in `feeds` goes in as a separate read, so a line may be split
// between two of them. `truncated` is false unless a case sets it.
struct StreamCase {
    const char* name;
    std::vector<std::string> feeds;
    std::string reply;
    bool truncated = false;
};

TEST(EventStreamReader, ReadsOnlyDataLines) {
    // Carries no line end, so that each case can choose "\n", "\r\n" or none.
    const std::string d = R"(data: {"choices":[{"delta":{"content":"A"}}]})";
    const StreamCase cases[] = {
        {"lf and crlf", {d + "\n", d + "\r\n"}, "AA"},
        {"split across reads",
         {"data: {\"choi", "ces\":[{\"delta\":{\"content\":\"B\"}}]}\n"},
         "B"},
        {"last line without its end", {d}, "A"},
        {"done ends it", {d + "\n", "data: [DONE]\n", d + "\n"}, "A"},
        {"done without a blank", {"data:[DONE]\n", d + "\n"}, ""},
        {"done and a blank is bad json, skipped", {"data: [DONE] \n", d + "\n"}, "A"},
        {"other lines ignored",
         {"DATA: {\"text\":\"x\"}\n", "event: delta\n", ": keepalive\n", "data\n", d + "\n"},
         "A"},
        {"invalid json skipped", {"data: {nope\n", d + "\n"}, "A"},
        {"delta content wins over text",
         {R"(data: {"choices":[{"delta":{"content":"C"}}],"text":"T"})"
          "\n"},
         "C"},
        {"empty choices fall back to content, then text",
         {R"(data: {"choices":[],"content":"K","text":"T"})"
          "\n",
          R"(data: {"choices":[],"text":"T"})"
          "\n"},
         "KT"},
        {"length without text",
         {R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})"
          "\n"},
         "",
         true},
    };
    for (const auto& c : cases) {
        std::string emitted;
        // Returning false lets the stream go on; the next test returns true to stop it.
        EventStream stream([&](std::string_view delta) {
            emitted += delta;
            return false;
        });
        for (const auto& feed : c.feeds) stream.feed(feed);
        // Needed before the reply is read: a last line without its end is still pending after the
        // feeds, and the case with that name would otherwise give nothing instead of "A".
        stream.finish();
        EXPECT_EQ(stream.reply(), c.reply) << c.name;
        // The deltas handed out must add up to the stored reply, so none is lost or emitted twice.
        EXPECT_EQ(emitted, c.reply) << c.name;
        EXPECT_EQ(stream.truncated(), c.truncated) << c.name;
    }
}

TEST(EventStreamReader, AStopKeepsTheStoppingDelta) {
    const std::string d = R"(data: {"content":"x"})"
                          "\n";
    EventStream stream([](std::string_view) { return true; });
    // Both lines arrive in one read, and the callback stops at the first. feed() reports the stop
    // with false, and the second line is not read: the reply is "x", not "xx".
    EXPECT_FALSE(stream.feed(d + d));
    EXPECT_EQ(stream.reply(), "x");
}

TEST(ErrorBody, MessageKeysThenTheTrimmedBody) {
    const net::UpstreamRateLimit none{};
    const std::string long_text(300, 'z');
    // `text` is nullopt where the body has nothing to show. An "error" that is an object is passed
    // over for "message", then "detail", and with neither the raw body is the text.
    const struct {
        std::string body;
        std::optional<std::string> text;
    } cases[] = {
        {"", std::nullopt},
        {R"({"error":"bad token","message":"m"})", "bad token"},
        {R"({"error":{"code":7},"message":"from message"})", "from message"},
        {R"({"error":{"code":7},"detail":"from detail"})", "from detail"},
        {R"({"error":{"code":7}})", R"({"error":{"code":7}})"},
        {"  \n plain words \t", "plain words"},
        {"  " + long_text, long_text.substr(0, 200)},
        {"{\"error\":\"" + long_text + "\"}", long_text.substr(0, 200)},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    // Trimming comes before the cut to 200: cutting "  zzz..." first would leave only 198 letters.
    // The same limit holds for text taken out of JSON.
    for (const auto& c : cases) EXPECT_EQ(error_body_text(c.body, none), c.text) << c.body;
    // An empty object has no message of its own, and with this kind of limit a fixed text is given
    // instead of the raw "{}".
    EXPECT_EQ(error_body_text("{}", {net::UpstreamRateLimit::Kind::NoUsableWait, 0}),
              "upstream_rate_limited");
}

TEST(Backoff, JitterFromTheClockAndABoundedRetryAfter) {
    using std::chrono::milliseconds;
    // 5,000,500,000 ns is 5,000 whole milliseconds and 500,000 ns over, half of the next one, so
    // the jitter factor is 0.5.
    const std::chrono::system_clock::time_point half{
        std::chrono::nanoseconds(5'000'500'000)};  // .5 of a ms cycle
    // The base doubles with each attempt before the jitter: 400 x 1 x 0.5 = 200, then 400 x 4 x
    // 0.5 = 800.
    EXPECT_EQ(jittered_backoff(milliseconds(400), 0, half), milliseconds(200));
    EXPECT_EQ(jittered_backoff(milliseconds(400), 2, half), milliseconds(800));
    // 2,000 x 512 is 1,024,000 ms, so the cap applies first and the jitter after it: 30,000 x 0.5
    // = 15,000.
    EXPECT_EQ(jittered_backoff(milliseconds(2'000), 9, half),
              milliseconds(15'000));  // capped at 30 s
    // A clock set before the epoch must give no wait, never a negative one.
    EXPECT_EQ(jittered_backoff(milliseconds(400), 1,
                               std::chrono::system_clock::time_point{} - std::chrono::hours(1)),
              milliseconds(0));
    // A wait named by the server is in seconds and taken without jitter: 120 gives 120,000 ms, not
    // half of it. A whole day, 86,400, is held to the same 120,000.
    EXPECT_EQ(busy_wait(milliseconds(2'000), 0, 120, half), milliseconds(120'000));
    EXPECT_EQ(busy_wait(milliseconds(2'000), 0, 86'400, half), milliseconds(120'000));
    // With no wait named, or a wait of zero, the jittered backoff is used: 2,000 x 0.5 = 1,000.
    // Zero therefore never means an immediate retry.
    EXPECT_EQ(busy_wait(milliseconds(2'000), 0, std::nullopt, half), milliseconds(1'000));
    EXPECT_EQ(busy_wait(milliseconds(2'000), 0, 0, half), milliseconds(1'000));
}

}  // namespace
}  // namespace quorvane::llm
