// The main window's start-up answers: each read asked as the page asks it,
// and given as the page would receive it.
#include "app/page_start.hpp"

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::app {
namespace {

using dispatch::Answer;
using dispatch::Invocation;
using nlohmann::json;

// The script is this assignment, then one JSON object, then a semicolon. delivered() takes both
// ends off and parses what is left.
constexpr std::string_view kPrefix = "window.__QUORVANE_START__ = ";

class PageStart : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        handle("host_clock_locale", [](Invocation&) -> Answer { return Answer::value(json("en-GB")); });
        handle("host_languages", [](Invocation& call) -> Answer {
            // The answer depends on the window that asks, so a read made under any other label
            // shows up as a wrong language in the result.
            return Answer::value(json::array({call.window() == "main" ? "fr-FR" : "asked as another window"}));
        });
        // A null answer is still a success: the page must get {"ok": null}, not a missing field.
        handle("notebook_open_failure", [](Invocation&) -> Answer { return nullptr; });
    }

    // The object the script sets.
    static json delivered(const std::string& script) {
        EXPECT_EQ(script.substr(0, kPrefix.size()), kPrefix);
        EXPECT_EQ(script.back(), ';');
        // The last 1 in the length drops the semicolon, which would make the parse throw.
        return json::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1));
    }
};

TEST_F(PageStart, gives_each_read_as_the_page_receives_it_and_the_feeds_first_page_in_each_order) {
    // Hands its own arguments back as the page's single entry, so the test can read from the
    // script what was asked for.
    handle("entries_page", [](Invocation& call) -> Answer {
        auto sort = QV_TRY(call.arg<std::string>("sortBy"));
        auto limit = QV_TRY(call.arg<int>("limit"));
        auto filter = QV_TRY(call.arg<json>("filter"));
        auto after = QV_TRY(call.arg<json>("afterCursor"));
        // Only this order fails. The script must still be given, with the error in its own place
        // and the "created" page intact beside it.
        if (sort == "updated") return error::BridgeError::storage("the page could not be read");
        return Answer::value(json::array({{{"sortBy", sort}, {"limit", limit}, {"filter", filter}, {"after", after}}}));
    });
    auto script = page_start_script(dispatcher, std::chrono::seconds(5));
    ASSERT_TRUE(script);
    const json start = delivered(*script);
    EXPECT_EQ(start["host_clock_locale"], json({{"ok", "en-GB"}}));
    EXPECT_EQ(start["host_languages"], json({{"ok", {"fr-FR"}}}));
    EXPECT_EQ(start["notebook_open_failure"], json({{"ok", nullptr}}));
    // The first page is 50 entries of every type with a null cursor, meaning it starts from the
    // beginning.
    EXPECT_EQ(start["entries_page"]["created"],
              json({{"ok", {{{"sortBy", "created"}, {"limit", 50}, {"filter", {{"type", "all"}}}, {"after", nullptr}}}}}));
    ASSERT_TRUE(start["entries_page"]["updated"].contains("error"));
    EXPECT_EQ(start["entries_page"]["updated"]["error"]["kind"], "storage");
}

TEST_F(PageStart, gives_nothing_when_a_read_is_not_answered_in_time) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The handler waits far longer than the 50 ms the script is given, yet ends by itself after
    // ten seconds should the release never come.
    handle("entries_page", [released](Invocation&) -> Answer {
        released.wait_for(std::chrono::seconds(10));
        return Answer::value(json::array());
    });
    EXPECT_FALSE(page_start_script(dispatcher, std::chrono::milliseconds(50)));
    // Lets a handler that is still waiting return at once.
    release.set_value();
}

}  // namespace
}  // namespace quorvane::app
