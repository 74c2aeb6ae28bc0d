// The pause marker: one plain write of its line, removal that tolerates a
// missing file, and failures that answer the toggle's error or, when the
// marker cannot be examined, not paused. Turning sync on without consent
// asks for it and keeps the pause; a pause through the command tells the
// windows the settings-sync status.
#include "sync_client/hub/pause.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "settings_sync/status.hpp"
#include "sync_client/drive/commands.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ClientTest, the_pause_marker_is_written_whole_and_removed) {
    const auto notebook_path = notebook->path();
    std::ofstream(paused_marker_beside(notebook_path)) << "a much longer line left by someone else\n";
    ASSERT_TRUE(set_paused(notebook_path, true));
    EXPECT_EQ(contents(paused_marker_beside(notebook_path)), "paused by the user\n");
    EXPECT_TRUE(is_paused(*notebook));
    ASSERT_TRUE(set_paused(notebook_path, false));
    EXPECT_FALSE(is_paused(*notebook));
    EXPECT_TRUE(set_paused(notebook_path, false)) << "a missing marker is no failure";
}

TEST_F(ClientTest, a_marker_that_cannot_be_written_or_examined) {
    std::filesystem::create_directory(beside(kPausedMarker));
    auto refused = set_paused(notebook->path(), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display().find("sync: could not record the sync toggle: "), 0u)
        << refused.error().display();

    // A notebook "folder" that is a file: the marker cannot be looked at.
    std::ofstream(beside("plain")) << "x";
    EXPECT_FALSE(is_paused(beside("plain") / "quorvane.db"));
}

TEST_F(ClientTest, turning_sync_on_without_consent_asks_for_it_and_keeps_the_pause) {
    ASSERT_TRUE(set_paused(notebook->path(), true));
    sign_in();
    auto answer = set_enabled(three(), true);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ((*answer)["outcome"], "needsConsent");
    EXPECT_EQ((*answer)["recoveryCode"], nullptr);
    EXPECT_EQ((*answer)["changed"], false);
    EXPECT_TRUE(is_paused(*notebook));
}

TEST_F(ClientTest, a_pause_through_the_command_tells_the_windows_the_settings_sync_status) {
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
    states.manage(notebook);
    states.manage(sync);
    states.manage(state);
    ASSERT_TRUE(register_commands(dispatcher));
    sign_in();

    auto promise = std::make_shared<std::promise<dispatch::Reply>>();
    auto reply = promise->get_future();
    dispatch::guarded(dispatcher, dispatch::Call{"sync_set_enabled", dispatch::Payload::json(R"({"enabled":false})"),
                                                 "main", dispatch::Responder([promise](dispatch::Reply r) {
                                                     promise->set_value(std::move(r));
                                                 })});
    ASSERT_EQ(reply.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    const auto answered = reply.get();
    ASSERT_TRUE(answered.ok) << answered.json;
    EXPECT_EQ(nlohmann::json::parse(answered.json)["outcome"], "paused");
    EXPECT_TRUE(is_paused(*notebook));

    const auto told = events.named(settings_sync::kSettingsSyncStatus);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].target, dispatch::EventTarget::all());
    EXPECT_EQ(told[0].payload()["active"], false);
}

}  // namespace
}  // namespace quorvane::sync_client
