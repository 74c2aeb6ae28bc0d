#include "dictation/history/retention.hpp"

#include <thread>

#include "dictation/history/history_store.hpp"
#include "dictation/history/tests/history_fixture.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "test_support/eventually.hpp"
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
    bool read = true;
    EXPECT_TRUE(quorvane::testing::eventually([&] {
        auto got = store->get((*old)->id);
        read = static_cast<bool>(got);
        return !got || !got->has_value();
    }));
    ASSERT_TRUE(read);
    EXPECT_TRUE(quorvane::testing::eventually([&] { return log().find("retention_removed") != std::string::npos; }))
        << log();
}

}  // namespace
}  // namespace quorvane::dictation::history
