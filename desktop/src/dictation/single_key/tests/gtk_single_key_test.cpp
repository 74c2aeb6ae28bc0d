// The single-key listener on a virtual X server, with keys typed through
// XTest by a second client: a hold of right Alt is a press then a release,
// a letter typed into the hold makes it a chord, and stopping is quick.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "dictation/single_key/tap.hpp"
#include "shell/gtk/x11_modifiers.hpp"
#include "shell/tests/virtual_display.hpp"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quorvane::dictation::single_key {
namespace {

using namespace std::chrono_literals;
using Kind = KeyReport::Kind;

class Typist {
public:
    explicit Typist(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~Typist() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, 0);
        XSync(display_, False);
    }

private:
    Display* display_;
};

struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Kind> reports;

    tap::ReportSink sink() {
        return [this](const Reports& batch) {
            std::lock_guard lock(mutex);
            for (const KeyReport& r : batch) reports.push_back(r.kind);
            changed.notify_all();
        };
    }
    std::vector<Kind> wait(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return reports.size() >= count; });
        return reports;
    }
};

class X11SingleKey : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.running()) GTEST_SKIP() << "no X server could be started";
        ::setenv("DISPLAY", display.name().c_str(), 1);
        typist = std::make_unique<Typist>(display.name());
        ASSERT_TRUE(typist->open());
        ASSERT_TRUE(source.key_listening_allowed());
    }

    quorvane::testing::VirtualDisplay display;
    std::unique_ptr<Typist> typist;
    shell::gtk::X11Modifiers source;
    Heard heard;
};

TEST_F(X11SingleKey, a_hold_of_right_alt_is_a_press_then_a_release) {
    auto started = tap::start(source, SingleKey::RightOption, heard.sink(), [](News) {});
    ASSERT_TRUE(started) << started.error().display();
    typist->key(XK_Alt_R, true);
    EXPECT_EQ(heard.wait(1), (std::vector<Kind>{Kind::Press}));  // decided while still held
    std::this_thread::sleep_for(100ms);
    typist->key(XK_Alt_R, false);
    EXPECT_EQ(heard.wait(2), (std::vector<Kind>{Kind::Press, Kind::Release}));
}

TEST_F(X11SingleKey, a_letter_typed_into_the_hold_makes_it_a_chord) {
    auto started = tap::start(source, SingleKey::RightOption, heard.sink(), [](News) {});
    ASSERT_TRUE(started) << started.error().display();
    typist->key(XK_Alt_R, true);
    ASSERT_EQ(heard.wait(1), (std::vector<Kind>{Kind::Press}));
    typist->key(XK_a, true);
    typist->key(XK_a, false);
    EXPECT_EQ(heard.wait(2), (std::vector<Kind>{Kind::Press, Kind::Chord}));
    typist->key(XK_Alt_R, false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard.wait(3).size(), 2u);  // no release after a chord
}

TEST_F(X11SingleKey, stopping_returns_at_once_and_fn_needs_a_key_in_the_keymap) {
    auto started = tap::start(source, SingleKey::RightOption, heard.sink(), [](News) {});
    ASSERT_TRUE(started);
    // The stop must not wait for a key that never comes.
    auto stopping = std::async(std::launch::async, [&] { started->stop(); });
    ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready);

    // The virtual server's keymap has no Fn key.
    auto fn = tap::start(source, SingleKey::Fn, heard.sink(), [](News) {});
    ASSERT_FALSE(fn);
    EXPECT_NE(fn.error().display().find("the key listener could not be made"), std::string::npos);
}

TEST(X11SingleKeyLost, a_server_that_goes_away_ends_the_listener_with_news_of_it) {
    quorvane::testing::VirtualDisplay display;
    if (!display.running()) GTEST_SKIP() << "no X server could be started";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    // Keeps the server from ending with the permission check's connection.
    // Never touched again, nor closed: Xlib ends the process on any call
    // over a dead connection.
    ASSERT_NE(XOpenDisplay(display.name().c_str()), nullptr);
    shell::gtk::X11Modifiers source;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<News> news;
    auto started = tap::start(
        source, SingleKey::RightOption, [](const Reports&) {},
        [&](News n) {
            std::lock_guard lock(mutex);
            news.push_back(n);
            changed.notify_all();
        });
    ASSERT_TRUE(started) << started.error().display();
    display.stop();
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s,
                         [&] { return !news.empty() && news.back() == News::PermissionLost; });
        ASSERT_FALSE(news.empty());
        EXPECT_EQ(news.back(), News::PermissionLost);
    }
    started->stop();  // over the dead connection: nothing of Xlib is touched
}

}  // namespace
}  // namespace quorvane::dictation::single_key
