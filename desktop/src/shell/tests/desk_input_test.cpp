// The test host's scripted desktop input against the real program: the
// recorded tray and keys read back, and a system-wide key pressed through
// the host reaching the quick-capture page as a real key would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/tests/program.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::shell::headless {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::Program;

// Each test runs a program of its own in a fresh home folder, so keys bound in one are not seen in
// another. `app` is declared after `home` and therefore destroyed before the folder is.
class DeskInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Program::built()) GTEST_SKIP() << "the program is not built beside the tests";
        app = std::make_unique<Program>(home.path(),
                                        std::vector<std::string>{"--headless", "--test-host"});
        const std::string line = app->first_line(30s);
        ASSERT_NE(line.find("QUORVANE_TEST_HOST http://127.0.0.1:"), std::string::npos) << line;
        const std::string url = line.substr(line.find("http://"));
        // stoi stops at the first character that is no digit, and the token is everything after
        // "token=", which is 6 characters long. An address that goes on with 4100 and ends in
        // "token=abc" gives port 4100 and token "abc".
        port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
        token = url.substr(url.find("token=") + 6);
    }
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + token}}; }
    httplib::Result post(const std::string& path, const std::string& body = "{}") {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(20);
        return client.Post(path, auth(), body, "application/json");
    }
    nlohmann::json state() {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Get("/__desk/state", auth());
        // A failed request gives a null value. Taking "hotkeys" from that gives null again, so the
        // comparison fails with the text "null" instead of stopping the test with an exception.
        return res && res->status == 200 ? nlohmann::json::parse(res->body) : nlohmann::json();
    }

    quorvane::testing::TempFolder home;
    std::unique_ptr<Program> app;
    int port = 0;
    std::string token;
};

TEST_F(DeskInput, the_state_shows_the_tray_model_and_the_keys_held) {
    const auto tray = state()["tray"];
    EXPECT_EQ(tray["id"], "quorvane-tray");
    EXPECT_EQ(tray["tooltip"], "Quorvane");
    // nlohmann::json sorts an object's keys, so "id" stands before "text" however the host wrote
    // them. Arrays keep their order, so this also fixes the order of the menu.
    EXPECT_EQ(
        tray["items"].dump(),
        R"([{"id":"qc_new_note","text":"New note"},{"id":"qc_start_voice","text":"Start voice capture"},)"
        R"({"separator":true},{"id":"qc_open_main","text":"Open Quorvane"},{"separator":true},)"
        R"({"id":"qc_quit","text":"Quit Quorvane"}])");

    // A readable and an unreadable binding go in one call: the call succeeds and lists just the
    // bad one, and the good one is held all the same.
    auto set = post("/__invoke/set_global_shortcuts",
                    R"({"bindings":[{"action":"quickCapture","accelerator":"Alt+Shift+Space"},)"
                    R"({"action":"startVoice","accelerator":"Ctrl+Nope"}]})");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->body,
              R"({"ok":[{"action":"startVoice","accelerator":"Ctrl+Nope","reason":"invalid"}]})");
    EXPECT_EQ(state()["hotkeys"].dump(), R"(["Alt+Shift+Space"])");

    // A binding without both keys is refused whole and changes nothing.
    auto malformed =
        post("/__invoke/set_global_shortcuts", R"({"bindings":[{"action":"quickCapture"}]})");
    ASSERT_TRUE(malformed);
    EXPECT_NE(malformed->body.find("accelerator"), std::string::npos) << malformed->body;
    EXPECT_NE(malformed->body.find("\"error\""), std::string::npos) << malformed->body;
    EXPECT_EQ(state()["hotkeys"].dump(), R"(["Alt+Shift+Space"])");

    const std::string log = quorvane::testing::read_file(home.path() / "state" / "quorvane" /
                                                         "logs" / "diagnostic.log");
    const auto at = log.find("INFO shell.test_seam_on ");
    ASSERT_NE(at, std::string::npos) << log;
    // The second search starts one character past the first hit, so the line must be there exactly
    // once.
    EXPECT_EQ(log.find("INFO shell.test_seam_on ", at + 1), std::string::npos) << log;
}

TEST_F(DeskInput, input_is_refused_without_the_token_and_bad_input_is_told_apart) {
    httplib::Client client("127.0.0.1", port);
    struct Case {
        const char* path;
        const char* body;
        int status;
    };
    // Each case is posted first without the token, where even a malformed body must get 401, and
    // then with it. In the second round 400 answers bodies with a missing, mistyped or unknown
    // value, while the well-formed key presses get 404 in a program where this test has bound
    // nothing. An unknown tray item is still accepted with 204.
    for (const Case c :
         {Case{"/__desk/hotkey", R"({"accelerator":"Alt+Q","pressed":true})", 404},
          Case{"/__desk/hotkey", R"({"accelerator":"Alt+Q"})", 400},
          Case{"/__desk/hotkey", "not json", 400}, Case{"/__desk/single-key", "{}", 400},
          Case{"/__desk/single-key", R"({"down":"yes"})", 400}, Case{"/__desk/single-key", R"({"down":true})", 404},
          Case{"/__desk/tray/no_such_item", "", 204},
          Case{"/__desk/tray-activate", "", 204}, Case{"/__desk/desk", R"({"target":"elsewhere"})", 400},
          Case{"/__desk/desk", R"({"target":"self","trusted":"yes"})", 400}, Case{"/__desk/desk", "[]", 400},
          Case{"/__desk/desk", R"({"target":"self"})", 204},
          Case{"/__desk/owner-check", R"({"answer":"maybe"})", 400},
          Case{"/__desk/owner-check", R"({"answer":"confirmed","delayMs":5})", 204}}) {
        auto bare = client.Post(c.path, c.body, "application/json");
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->status, 401) << c.path;
        auto res = post(c.path, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
    }
}

TEST_F(DeskInput, the_dictation_key_pressed_through_the_host_proves_its_listener) {
    const auto refresh = [&] {
        // ordered_json keeps the keys as the host sent them, so the dump below can be compared
        // letter by letter; the plain json type would sort them.
        auto res = post("/__invoke/dictation_trigger_refresh");
        return res ? nlohmann::ordered_json::parse(res->body)["ok"] : nlohmann::ordered_json();
    };
    ASSERT_TRUE(post("/__invoke/set_global_shortcuts", R"({"bindings":[{"action":"dictate","accelerator":"Fn"}]})"));
    // Fn is bound but may not be listened to yet, so the trigger works through its fallback.
    EXPECT_EQ(refresh().dump(),
              R"({"active":"fallback","singleKey":"fn","permission":"not_granted","tap":"off","refused":null})");

    auto allowed = post("/__desk/single-key", R"({"allowed":true})");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204);
    // Permission alone is not enough: the listener counts as "proving" and the fallback key stays
    // held until a real press has come through.
    EXPECT_EQ(refresh()["tap"], "proving");
    EXPECT_EQ(state()["hotkeys"].dump(), R"(["Alt+Shift+Space"])");

    ASSERT_EQ(post("/__desk/single-key", R"({"down":true})")->status, 204);
    ASSERT_EQ(post("/__desk/single-key", R"({"down":false})")->status, 204);
    // The listener's news reaches the trigger through the loop.
    nlohmann::ordered_json status;
    (void)quorvane::testing::eventually([&] { return (status = refresh())["active"] == "singleKey"; });
    // Checked again outside the wait, so that running out of time shows the last status seen.
    EXPECT_EQ(status["active"], "singleKey");
    // The fallback key is let go once the single key works, so the two are not held together.
    EXPECT_EQ(state()["hotkeys"].dump(), "[]");

    auto settings = post("/__invoke/dictation_open_input_monitoring_settings");
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->body.find("could not open settings: not available on this system"), std::string::npos)
        << settings->body;
}

TEST_F(DeskInput, the_scripted_desk_answers_whether_typing_for_you_is_allowed) {
    const auto status = [&] {
        auto res = post("/__invoke/dictation_accessibility_status");
        return res ? nlohmann::json::parse(res->body)["ok"] : nlohmann::json();
    };
    ASSERT_EQ(post("/__desk/desk", R"({"target":"other","trusted":true,"secure":false})")->status, 204);
    EXPECT_EQ(status(), "granted");
    // The target is the same as before, so the change of answer comes with `trusted`. `secure` may
    // be left out.
    ASSERT_EQ(post("/__desk/desk", R"({"target":"other","trusted":false})")->status, 204);
    EXPECT_EQ(status(), "not_granted");
}

TEST_F(DeskInput, a_hotkey_pressed_through_the_host_summons_the_quick_capture_page) {
    ASSERT_TRUE(
        post("/__invoke/set_global_shortcuts",
             R"({"bindings":[{"action":"quickCapture","accelerator":"CmdOrCtrl+Shift+K"}]})"));
    // The stream's thread reports through these two promises. A promise set twice throws, so
    // `told` and `found` record what has been set.
    std::promise<void> subscribed;
    std::promise<std::string> summoned;
    std::atomic<bool> stop{false};
    std::thread events([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10);
        bool told = false, found = false;
        std::string seen;
        // The headers arrive once the host holds the stream.
        const auto on_headers = [&](const httplib::Response&) {
            told = true;
            subscribed.set_value();
            return true;
        };
        client.Get("/__events?label=quickcapture", auth(), on_headers,
                   [&](const char* data, std::size_t size) {
                       seen.append(data, size);
                       // An event may arrive split over several chunks, so the search runs over
                       // all the text gathered. Returning false below ends the request.
                       if (!found && seen.find("quickcapture:summon") != std::string::npos) {
                           found = true;
                           summoned.set_value(seen);
                       }
                       return !found && !stop;
                   });
        // When the request ends early, setting what is still open lets the waits below return at
        // once instead of running out their 10 seconds.
        if (!told) subscribed.set_value();
        if (!found) summoned.set_value(seen);
    });
    // Every assertion waits until the stream's thread is joined.
    const bool open = subscribed.get_future().wait_for(10s) == std::future_status::ready;
    int status = 0;
    // The key is pressed once the stream is held, as a summon sent earlier could be missed. The
    // binding says CmdOrCtrl and the press says Ctrl, so the host has to match the keys meant and
    // not their spelling.
    if (open)
        if (auto pressed =
                post("/__desk/hotkey", R"({"accelerator":"Ctrl+Shift+K","pressed":true})"))
            status = pressed->status;
    auto seen = summoned.get_future();
    const bool arrived = open && seen.wait_for(10s) == std::future_status::ready;
    // Should no summon come, the thread sees this at the next chunk, or its 10-second read timeout
    // ends the request; either way the join returns.
    stop = true;
    events.join();
    ASSERT_TRUE(open);
    // Still 0 if the stream never opened or the press got no answer.
    EXPECT_EQ(status, 204);
    ASSERT_TRUE(arrived);
    EXPECT_NE(seen.get().find(R"("payload":{"mode":"compose"})"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::shell::headless
