#include "dictation/history/retention.hpp"

#include <thread>

#include "dictation/history/history_store.hpp"
#include "dictation/history/tests/history_fixture.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "shell/headless/headless_platform.hpp"

namespace quorvane::dictation::history {
namespace {

using testing::HistoryTest;

class RetentionThread : public HistoryTest {};

TEST_F(RetentionThread, ItsFirstPassRunsAsSoonAsItStarts) {
    const std::int64_t now = testing::now_ms();
    auto store = std::make_shared<HistoryStore>(HistoryStore::beside(folder.path()));
    ASSERT_TRUE(store->set_retention(7, testing::at_ms(now)));
    // Stored at its own time, a month-old take outlives the pass of its insert.
    auto old = store->insert_since(store->generation(),
                                   testing::take_of("a month ago", "a", testing::at_ms(now - 30LL * 86'400'000)));
    ASSERT_TRUE(old && *old);

    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::AppHandle app(platform, states, events, {});
    states.manage(store);
    keep_retention(app);

    // The pass runs on its own thread; waiting for it is bounded, never timed.
    bool removed = false;
    for (int i = 0; i < 500 && !removed; ++i) {
        auto got = store->get((*old)->id);
        ASSERT_TRUE(got);
        removed = !got->has_value();
        if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(removed);
    for (int i = 0; i < 100 && log().find("retention_removed") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(log().find("retention_removed"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::dictation::history
