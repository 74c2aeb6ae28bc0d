/*
 * Runs the news fetch against a fake service that a test scripts, and compares what comes back.
 * The plain tests call read_from directly and look at the returned text, or at the requests the
 * fake recorded. The fixture tests send "news_read" through the dispatcher and compare the exact
 * JSON reply, with the source registered as shared state. A script set with script_news has to
 * come before the read it is meant for; unscripted reads are expected to return kNewsText.
 */
#include "news/news.hpp"

#include <gtest/gtest.h>

#include "news/commands.hpp"
#include "service_fake.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "update_routes.hpp"

namespace quorvane::news {
namespace {

using quorvane::testing::FakeAnswer;
using quorvane::testing::ServiceFake;

TEST(News, the_text_comes_back_unparsed_from_the_base_with_or_without_slashes) {
    ServiceFake service;
    for (const std::string& base : {service.base(), service.base() + "/", service.base() + "///"}) {
        EXPECT_EQ(read_from(base), quorvane::testing::kNewsText) << base;
    }
    const auto seen = service.requests("/v1/news");
    ASSERT_EQ(seen.size(), 3u);
    // A slash left on the base would show here as a target such as "//v1/news".
    for (const auto& request : seen) EXPECT_EQ(request.target, "/v1/news");
}

// An empty 200 must come back as an empty string, which is distinct from no value. The limit is
// inclusive: 1,048,576 bytes pass and 1,048,577 give nothing. The invalid text ends in 0xC3, which
// opens a two-byte UTF-8 sequence that is never completed.
TEST(News, only_a_complete_utf8_200_of_at_most_a_mebibyte_is_returned) {
    ServiceFake service;
    const struct {
        const char* what;
        FakeAnswer answer;
        std::optional<std::string> body;
    } cases[] = {
        {"an empty 200", {200, ""}, ""},
        {"a 204", {204, ""}, std::nullopt},
        {"a 404", {404, "{}"}, std::nullopt},
        {"a 500", {500, "{}"}, std::nullopt},
        {"text that is not JSON", {200, "plain <b>news</b>"}, "plain <b>news</b>"},
        {"exactly a mebibyte", {200, std::string(kBodyLimit, 'n')}, std::string(kBodyLimit, 'n')},
        {"one byte more", {200, std::string(kBodyLimit + 1, 'n')}, std::nullopt},
        {"invalid UTF-8", {200, "caf\xc3"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // One service serves all the cases, so each answer is scripted just before its own read.
        service.updates().script_news(c.answer);
        EXPECT_EQ(read_from(service.base()), c.body) << c.what;
    }
}

TEST(News, a_silent_server_gives_nothing_when_the_time_limit_ends) {
    ServiceFake service;
    service.updates().script_news({200, "", /*silent=*/true});
    // The total limit of 300 ms is what has to end this read; the connect limit stays at 5
    // seconds.
    EXPECT_EQ(read_from(service.base(),
                        {std::chrono::milliseconds(5'000), std::chrono::milliseconds(300)}),
              std::nullopt);
    service.updates().release();
}

TEST(News, no_server_and_no_base_give_nothing) {
    // Declared outside the inner scope so that the port number outlives the fake, which is
    // destroyed at the closing brace.
    std::optional<int> free_port;
    {
        ServiceFake closed;
        free_port = closed.port();
    }
    EXPECT_EQ(read_from("http://127.0.0.1:" + std::to_string(*free_port)), std::nullopt);
    EXPECT_EQ(read_from(""), std::nullopt);
    // Nothing is left once the slashes are dropped, so this counts as an empty base.
    EXPECT_EQ(read_from("///"), std::nullopt);
}

TEST(News, the_request_carries_only_the_user_agent_and_accept) {
    ServiceFake service;
    // Stops the test when the fetch fails, before at(0) could throw on an empty list of requests.
    ASSERT_TRUE(read_from(service.base()));
    const auto request = service.requests("/v1/news").at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "QuorvaneDesktop/1.0.2 (linux)");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_TRUE(request.body.empty());
    for (const auto& [name, value] : request.headers) {
        EXPECT_NE(name, "authorization");
        EXPECT_FALSE(name.starts_with("x-quorvane")) << name;
    }
}

class NewsCommand : public dispatch::testing::DispatchTest {
protected:
    // A fatal failure in SetUp keeps the test body from running without the command.
    void SetUp() override { ASSERT_TRUE(register_commands(dispatcher)); }
};

TEST_F(NewsCommand, answers_the_body_and_the_version_and_null_when_unreachable) {
    ServiceFake service;
    states.manage_new<NewsSource>(NewsSource{service.base() + "/", {}});
    auto read = send("news_read");
    ASSERT_TRUE(read.reply.ok);
    // ordered_json keeps insertion order, so the compared text has "body" before "appVersion".
    EXPECT_EQ(read.reply.json, nlohmann::ordered_json({{"body", quorvane::testing::kNewsText},
                                                       {"appVersion", "1.0.2"}})
                                   .dump());

    service.updates().script_news({503, "{}"});
    EXPECT_EQ(send("news_read").reply.json, R"({"body":null,"appVersion":"1.0.2"})");
}

TEST_F(NewsCommand, without_a_service_base_the_body_is_null) {
    // Sent before any NewsSource is registered; the second send finds one with an empty base and
    // must give the same reply.
    EXPECT_EQ(send("news_read").reply.json, R"({"body":null,"appVersion":"1.0.2"})");
    states.manage_new<NewsSource>(NewsSource{"", {}});
    EXPECT_EQ(send("news_read").reply.json, R"({"body":null,"appVersion":"1.0.2"})");
}

}  // namespace
}  // namespace quorvane::news
