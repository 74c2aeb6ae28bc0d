#include "dictation/single_key/tap.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/headless/headless_platform.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::dictation::single_key {
namespace {

using namespace std::chrono_literals;
using Kind = KeyReport::Kind;

// What the sinks heard, from the listener's threads. The reader runs on a
// thread of its own until it has said its last word, so the sinks keep
// this alive for as long as they are held.
struct Heard : std::enable_shared_from_this<Heard> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Kind> reports;
    std::vector<Reports> batches;
    std::vector<News> news;
    int empty_batches = 0;

    tap::ReportSink report_sink() {
        return [this, self = shared_from_this()](const Reports& batch) {
            std::lock_guard lock(mutex);
            if (batch.empty())
                ++empty_batches;
            else
                batches.push_back(batch);
            for (const KeyReport& r : batch) reports.push_back(r.kind);
            changed.notify_all();
        };
    }
    tap::NewsSink news_sink() {
        return [this, self = shared_from_this()](News n) {
            std::lock_guard lock(mutex);
            news.push_back(n);
            changed.notify_all();
        };
    }
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, quorvane::testing::kWaitLimit, [&] { return pred(*this); });
    }
};

TEST(Tap, refusals_name_their_reason) {
    struct Case {
        bool allowed;
        std::optional<shell::ListenFailure::Kind> failure;
        const char* message;
    };
    const Case cases[] = {
        {false, std::nullopt, "Input Monitoring is off"},
        {true, shell::ListenFailure::Kind::NotMade, "the key listener could not be made"},
        {true, shell::ListenFailure::Kind::Late, "the key listener did not start in time"},
    };
    for (const Case& c : cases) {
        shell::headless::HeadlessPlatform platform;
        platform.scripted_modifiers().allow(c.allowed);
        platform.scripted_modifiers().fail_next(c.failure);
        auto heard = std::make_shared<Heard>();
        auto started = tap::start(platform.modifier_keys(), SingleKey::Fn, heard->report_sink(), heard->news_sink());
        ASSERT_FALSE(started) << c.message;
        EXPECT_TRUE(started.error().is(error::BridgeError::Variant::InvalidArgument));
        EXPECT_NE(started.error().display().find(c.message), std::string::npos)
            << started.error().display();
        EXPECT_EQ(platform.scripted_modifiers().running(), 0u);
    }
}

TEST(Tap, a_quick_tap_is_one_batch_and_the_first_release_proves_the_listener) {
    shell::headless::HeadlessPlatform platform;
    platform.scripted_modifiers().allow(true);
    auto heard = std::make_shared<Heard>();
    auto started =
        tap::start(platform.modifier_keys(), SingleKey::RightOption, heard->report_sink(), heard->news_sink());
    ASSERT_TRUE(started);
    ASSERT_TRUE(platform.scripted_modifiers().press(true));
    ASSERT_TRUE(platform.scripted_modifiers().press(false));
    ASSERT_TRUE(heard->wait([](Heard& h) { return !h.batches.empty(); }));
    {
        std::lock_guard lock(heard->mutex);
        ASSERT_EQ(heard->batches.size(), 1u);
        ASSERT_EQ(heard->batches[0].size(), 2u);
        EXPECT_EQ(heard->batches[0][0].kind, Kind::Press);
        EXPECT_EQ(heard->batches[0][1].kind, Kind::Release);
        EXPECT_EQ(heard->news, (std::vector<News>{News::Heard}));
    }
    started->stop();
    EXPECT_EQ(platform.scripted_modifiers().running(), 0u);
    EXPECT_FALSE(platform.scripted_modifiers().press(true));  // nobody hears after the stop
}

TEST(Tap, a_held_key_is_pressed_by_the_tick_and_released_when_the_listener_is_lost) {
    shell::headless::HeadlessPlatform platform;
    platform.scripted_modifiers().allow(true);
    auto heard = std::make_shared<Heard>();
    auto started = tap::start(platform.modifier_keys(), SingleKey::Fn, heard->report_sink(), heard->news_sink());
    ASSERT_TRUE(started);
    platform.scripted_modifiers().press(true);
    // No release comes: the reader's ticks decide the hold.
    ASSERT_TRUE(heard->wait([](Heard& h) { return h.reports == std::vector<Kind>{Kind::Press}; }));
    platform.scripted_modifiers().lose();
    ASSERT_TRUE(heard->wait([](Heard& h) { return h.reports.size() == 2; }));
    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->reports, (std::vector<Kind>{Kind::Press, Kind::Release}));
    EXPECT_EQ(heard->news, (std::vector<News>{News::PermissionLost}));
}

TEST(Tap, stopping_ends_the_reader_with_an_empty_batch) {
    shell::headless::HeadlessPlatform platform;
    platform.scripted_modifiers().allow(true);
    auto heard = std::make_shared<Heard>();
    auto started = tap::start(platform.modifier_keys(), SingleKey::Fn, heard->report_sink(), heard->news_sink());
    ASSERT_TRUE(started);
    // The stop must not wait for a key that never comes.
    auto stopping = std::async(std::launch::async, [&] { started->stop(); });
    ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(heard->wait([](Heard& h) { return h.empty_batches == 1; }));
}

}  // namespace
}  // namespace quorvane::dictation::single_key
