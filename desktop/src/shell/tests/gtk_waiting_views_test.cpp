// The hidden windows made at start-up get their web views (and so their web
// processes and pages) only once the main window's first page has been
// served, or at once when one is shown first. Skipped when no X server can
// be started.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "shell/gtk/gtk_platform.hpp"
#include "shell/tests/gtk_display.hpp"
#include "shell/tests/virtual_display.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/quick_capture.hpp"

namespace quorvane::shell {
namespace {

using quorvane::testing::VirtualDisplay;
using namespace std::chrono_literals;

// How many documents the scheme has served: every window loads the same one.
std::size_t documents(Platform& platform) {
    const auto served = gtk::served(platform);
    return static_cast<std::size_t>(std::count_if(served.begin(), served.end(), [](const gtk::Served& s) {
        return s.path.ends_with("index.html");
    }));
}

struct Seen {
    bool main = false;
    bool quick_capture = false;
    bool hidden = false;
    bool hidden_once_shown = false;
};

TEST(GtkWaitingViews, a_hidden_window_gets_its_view_after_the_main_page_or_when_shown) {
    VirtualDisplay display;
    if (!display.running()) GTEST_SKIP() << "no X server could be started";
    std::string why;
    auto owned = open_platform(display, why);
    if (!owned) GTEST_SKIP() << why;
    Platform& platform = *owned;

    Seen made;
    Hooks hooks;
    hooks.setup = [&]() -> PlatformResult {
        WindowSpec main;
        main.label = kMain;
        main.inner = {900, 600};
        QV_TRY_VOID(platform.create_window(main));
        if (auto qc = create_quick_capture_window(platform); !qc) return quorvane_support::fail(qc.error());
        WindowSpec hidden;
        hidden.label = "hidden";
        hidden.visible = false;
        QV_TRY_VOID(platform.create_window(hidden));
        made = {gtk::has_view(platform, kMain), gtk::has_view(platform, kQuickCapture),
                gtk::has_view(platform, "hidden"), false};
        QV_TRY_VOID(platform.show("hidden"));
        made.hidden_once_shown = gtk::has_view(platform, "hidden");
        return {};
    };

    bool main_served_first = false;
    bool quick_capture_made = false;
    std::size_t pages_served = 0;
    std::thread driver([&] {
        auto on_loop = [&](auto work) { return on_loop_of(platform, work); };
        const auto give_up = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < give_up) {
            const auto [has_view, served] = on_loop([&] {
                return std::pair{gtk::has_view(platform, kQuickCapture), documents(platform)};
            });
            if (has_view && !quick_capture_made) {
                quick_capture_made = true;
                // At least the main window's.
                main_served_first = served >= 1;
            }
            // The main window's page, the one shown early and the quick
            // capture's, each served once its view loads it.
            pages_served = served;
            if (quick_capture_made && served >= 3) break;
            std::this_thread::sleep_for(50ms);
        }
        platform.request_exit(0);
    });
    EXPECT_EQ(platform.run(hooks), 0);
    driver.join();

    EXPECT_TRUE(made.main);
    EXPECT_FALSE(made.quick_capture);
    EXPECT_FALSE(made.hidden);
    EXPECT_TRUE(made.hidden_once_shown);
    EXPECT_TRUE(quick_capture_made);
    EXPECT_TRUE(main_served_first);
    EXPECT_GE(pages_served, 3u);
}

// A shortcut's summon sent to the capture panel while its view waits is
// given to its page once that page has loaded, and opens the card.
TEST(GtkWaitingViews, an_event_sent_before_the_page_loads_reaches_it) {
    VirtualDisplay display;
    if (!display.running()) GTEST_SKIP() << "no X server could be started";
    std::string why;
    auto owned = open_platform(display, why);
    if (!owned) GTEST_SKIP() << why;
    Platform& platform = *owned;

    bool waited = false;
    Hooks hooks;
    hooks.setup = [&]() -> PlatformResult {
        WindowSpec main;
        main.label = kMain;
        main.inner = {900, 600};
        QV_TRY_VOID(platform.create_window(main));
        if (auto qc = create_quick_capture_window(platform); !qc) return quorvane_support::fail(qc.error());
        waited = !gtk::has_view(platform, kQuickCapture);
        return platform.emit("quickcapture:summon", Target::window(kQuickCapture), R"({"mode":"compose"})");
    };

    std::string seen;
    std::thread driver([&] {
        auto on_loop = [&](auto work) { return on_loop_of(platform, work); };
        const auto give_up = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < give_up) {
            seen = on_loop([&] {
                if (gtk::has_view(platform, kQuickCapture))
                    gtk::evaluate(platform, kQuickCapture,
                                  "document.title = document.querySelector('[data-testid=\"capture-card\"]') ? "
                                  "'card open' : 'no card';");
                return gtk::title(platform, kQuickCapture);
            });
            if (seen == "card open") break;
            std::this_thread::sleep_for(50ms);
        }
        platform.request_exit(0);
    });
    EXPECT_EQ(platform.run(hooks), 0);
    driver.join();

    EXPECT_TRUE(waited);
    EXPECT_EQ(seen, "card open");
}

}  // namespace
}  // namespace quorvane::shell
