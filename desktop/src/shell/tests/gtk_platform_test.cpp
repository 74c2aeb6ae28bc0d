// The desktop backend under a virtual X server: windows are built, the page
// comes from the application's scheme with its security policy, and a call
// from the page is answered. A screenshot of the screen is left in the test
// output folder. Skipped when no X server can be started.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app_context/security_policy.hpp"
#include "test_child.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/windows/app.hpp"
#include "shell/windows/commands.hpp"
#include "shell/gtk/gtk_platform.hpp"
#include "shell/windows/labels.hpp"
#include "shell/page_answer.hpp"
#include "shell/windows/quick_capture.hpp"
#include "shell/tests/gtk_display.hpp"
#include "shell/tests/virtual_display.hpp"

extern char** environ;

namespace quorvane::shell {
namespace {

using quorvane::testing::spawn;
using quorvane::testing::VirtualDisplay;
using quorvane::testing::wait_for;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(GtkPlatform, serves_the_page_with_its_policy_and_answers_a_call_from_it) {
    VirtualDisplay display;
    if (!display.running()) GTEST_SKIP() << "no X server could be started";
    std::string why;
    auto owned = open_platform(display, why);
    if (!owned) GTEST_SKIP() << why;
    Platform& platform = *owned;

    dispatch::StateRegistry states;
    PlatformEvents events(platform);
    dispatch::Dispatcher dispatcher(dispatch::Services{states, events});
    ASSERT_TRUE(register_commands(dispatcher));
    auto app = std::make_shared<AppHandle>(platform, states, events, std::vector<std::string>{"quorvane"});
    states.manage(app);

    Hooks hooks;
    hooks.setup = [&]() -> PlatformResult {
        WindowSpec main;
        main.label = kMain;
        main.title = "Quorvane";
        main.inner = {900, 600};
        QV_TRY_VOID(platform.create_window(main));
        if (auto qc = create_quick_capture_window(platform); !qc) return quorvane_support::fail(qc.error());
        return {};
    };
    hooks.command = [&](PageCall call) {
        auto reply = std::move(call.reply);
        dispatch::guarded(dispatcher, dispatch::Call{std::move(call.command), dispatch::Payload::json(call.args_json),
                                                     std::move(call.window),
                                                     dispatch::Responder([reply](dispatch::Reply r) {
                                                         reply(r.ok, r.json);
                                                     })});
    };

    std::string answered;
    const fs::path shot = fs::current_path() / "gtk-main-window.png";
    std::thread driver([&] {
        auto on_loop = [&](auto work) { return on_loop_of(platform, work); };
        const auto give_up = std::chrono::steady_clock::now() + 40s;
        while (gtk::served(platform).empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(100ms);
        // Until the page answers: a call made while the document was still
        // being replaced is lost with it, so it is made again.
        while (std::chrono::steady_clock::now() < give_up) {
            platform.post([&] {
                gtk::evaluate(platform, kMain,
                              "window.webkit.messageHandlers.quorvane.postMessage("
                              "{name: 'quick_capture_fit', args: {height: 80}})"
                              ".then(r => { document.title = 'answer:' + (typeof r === 'string' ? r : JSON.stringify(r)); })"
                              ".catch(e => { document.title = 'failed:' + e; });");
            });
            for (int i = 0; i < 10; ++i) {
                answered = on_loop([&] { return gtk::title(platform, kMain); });
                if (answered.starts_with("answer:") || answered.starts_with("failed:")) break;
                std::this_thread::sleep_for(100ms);
            }
            if (answered.starts_with("answer:") || answered.starts_with("failed:")) break;
        }
        const pid_t import = spawn({"import", "-display", display.name(), "-window", "root", shot.string()});
        if (import > 0) wait_for(import, 15s);
        platform.request_exit(0);
    });
    EXPECT_EQ(platform.run(hooks), 0);
    driver.join();

    EXPECT_EQ(answered, "answer:" + answer_object(true, "null"));
    EXPECT_EQ(platform.window_labels(), (std::vector<std::string>{kMain, kQuickCapture}));
    auto pages = gtk::served(platform);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front().status, 200);
    EXPECT_EQ(pages.front().content_security_policy, app_context::content_security_policy());
    if (fs::exists(shot)) std::printf("screenshot of the main window: %s\n", shot.c_str());
}

// The exit status of a child that found no X server to run on.
constexpr int kGtkPlatformNoDisplay = 77;

// Only runs as a child of the test below, in a process of its own: GTK and
// the web context are set up once per process.
TEST(GtkPlatformChild, a_request_answered_too_late_works_on_its_own_copy) {
    if (std::getenv("QUORVANE_GTK_CHILD") == nullptr) GTEST_SKIP() << "only runs as a child of the GTK tests";
    VirtualDisplay display;
    if (!display.running()) std::exit(kGtkPlatformNoDisplay);
    std::string why;
    auto owned = open_platform(display, why);
    if (!owned) std::exit(kGtkPlatformNoDisplay);
    Platform& platform = *owned;
    gtk::set_loop_answer_limit(platform, 100ms);

    std::promise<void> release;
    std::string refused;
    std::thread driver([&] {
        // The loop stays busy until the caller has given up on its request.
        platform.post([held = release.get_future().share()] { held.wait(); });
        WindowSpec spec;
        spec.label = "late";
        spec.visible = false;
        if (auto made = platform.create_window(spec); !made) refused = made.error();
        // The caller's values are its own again once it has its answer.
        spec.label = "changed";
        release.set_value();
        auto drained = std::make_shared<std::promise<void>>();
        auto done = drained->get_future();
        platform.post([drained] { drained->set_value(); });
        done.wait_for(10s);
        platform.request_exit(0);
    });
    EXPECT_EQ(platform.run(Hooks{}), 0);
    driver.join();

    EXPECT_EQ(refused, "the event loop did not answer");
    EXPECT_EQ(platform.window_labels(), std::vector<std::string>{"late"});
}

TEST(GtkPlatform, a_request_the_loop_answers_too_late_runs_later_on_its_own_copy) {
    const int status = quorvane::testing::run_test_in_child(
        "GtkPlatformChild.a_request_answered_too_late_works_on_its_own_copy", {"QUORVANE_GTK_CHILD=1"});
    if (WIFEXITED(status) && WEXITSTATUS(status) == kGtkPlatformNoDisplay) GTEST_SKIP() << "no X server could be started";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
}  // namespace quorvane::shell
