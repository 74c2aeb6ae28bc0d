#include "auth/loopback.hpp"

#include <gtest/gtest.h>

#include <future>

#include "auth/tests/browser_play.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;

// Short read and poll times keep a silent client from slowing the suite.
constexpr LoopbackTiming kQuick{std::chrono::milliseconds(30'000), std::chrono::milliseconds(300),
                                std::chrono::milliseconds(20)};

TEST(Loopback, PagesByteForByte) {
    const std::string style =
        "</title><style>body{font:16px/1.5 "
        "-apple-system,system-ui,sans-serif;margin:0;display:grid;"
        "place-items:center;min-height:100vh;text-align:center}</style><main><p>";
    const std::string head = "<!doctype html><meta charset=\"utf-8\"><title>";
    EXPECT_EQ(ending_page(Ending::SignedIn),
              head + "Signed in" + style +
                  "You're signed in to Quorvane. You can close this tab.</p></main>");
    EXPECT_EQ(ending_page(Ending::Cancelled),
              head + "Sign-in cancelled" + style +
                  "Sign-in cancelled. Go back to Quorvane to try again.</p></main>");
    EXPECT_EQ(ending_page(Ending::NotFinished), head + "Sign-in didn't finish" + style +
                                                    "Signing in didn't finish. Go back to Quorvane "
                                                    "\u2014 it says what happened.</p></main>");
    EXPECT_EQ(finish_in_app_page(),
              head + "Quorvane" + style + "Go back to Quorvane to finish.</p></main>");
    EXPECT_EQ(head_only_page(), "<!doctype html><meta charset=\"utf-8\"><title>Quorvane</title>");
}

TEST(Loopback, StrayRequestsGetTheHeadOnlyPageAndTheRedirectStillArrives) {
    auto bound = Loopback::bind(kQuick);
    ASSERT_TRUE(bound);
    Loopback listener = std::move(*bound);
    const std::uint16_t port = listener.port();
    EXPECT_EQ(loopback_redirect_uri(port), "http://127.0.0.1:" + std::to_string(port));

    auto waited = std::async(std::launch::async, [&] { return listener.wait(fresh_stop_flag()); });
    const std::string head_only = answered(head_only_page());
    EXPECT_EQ(get(port, "/favicon.ico"), head_only);
    EXPECT_EQ(get(port, "/?state=x"), head_only);
    EXPECT_EQ(send_raw(port, "POST /?code=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"), head_only);
    EXPECT_EQ(send_raw(port, "GET ?code=1 HTTP/1.1\r\n\r\n"), head_only);
    EXPECT_EQ(send_raw(port, "GET /?" + std::string(20'000, 'a') + "&code=1 HTTP/1.1\r\n\r\n"),
              head_only);
    {
        // A client that sends nothing is cut off after the read time-out.
        const int silent = connect_to(port);
        EXPECT_EQ(read_all(silent), head_only);
        close(silent);
    }
    auto page =
        std::async(std::launch::async, [&] { return get(port, "/cb?code=a%20b&state=s&code=2"); });
    {
        auto result = waited.get();
        ASSERT_TRUE(result);
        ASSERT_TRUE(std::holds_alternative<Callback>(*result));
        EXPECT_EQ(std::get<Callback>(*result).params(),
                  (QueryPairs{{"code", "a b"}, {"state", "s"}, {"code", "2"}}));
    }
    // Dropped unanswered: the tab is told to go back to the app.
    EXPECT_EQ(page.get(), answered(finish_in_app_page()));
}

TEST(Loopback, CallbackAnswersOnceAndWaitForOursSkipsOthers) {
    auto bound = Loopback::bind(kQuick);
    ASSERT_TRUE(bound);
    Loopback listener = std::move(*bound);
    const std::uint16_t port = listener.port();
    auto waited = std::async(std::launch::async, [&]() -> AuthResult<QueryPairs> {
        auto got = QV_TRY(listener.wait_for_ours(fresh_stop_flag(), [](const QueryPairs& p) {
            return param(p, "state") == std::optional<std::string>("ok");
        }));
        auto& callback = std::get<Callback>(got);
        QueryPairs params = callback.params();
        callback.finish(Ending::SignedIn);
        return params;
    });
    EXPECT_EQ(get(port, "/?code=1&state=other"), answered(ending_page(Ending::NotFinished)));
    EXPECT_EQ(get(port, "/?error=access_denied"), answered(ending_page(Ending::NotFinished)));
    EXPECT_EQ(get(port, "/?code=1&state=ok"), answered(ending_page(Ending::SignedIn)));
    auto params = waited.get();
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, (QueryPairs{{"code", "1"}, {"state", "ok"}}));
}

TEST(Loopback, StopAndDeadline) {
    auto bound = Loopback::bind(kQuick);
    ASSERT_TRUE(bound);
    StopFlag stop = fresh_stop_flag();
    auto waited = std::async(std::launch::async, [&] { return bound->wait(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop->store(true);
    ASSERT_EQ(waited.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    auto stopped = waited.get();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(std::holds_alternative<Stopped>(*stopped));

    auto short_lived = Loopback::bind({std::chrono::milliseconds(0), std::chrono::milliseconds(300),
                                       std::chrono::milliseconds(20)});
    ASSERT_TRUE(short_lived);
    auto timed_out = short_lived->wait(fresh_stop_flag());
    ASSERT_TRUE(timed_out);
    EXPECT_TRUE(std::holds_alternative<TimedOut>(*timed_out));
}

}  // namespace
