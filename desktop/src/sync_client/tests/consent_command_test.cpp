/*
 * Sends sync_set_consent through the command dispatcher and checks the reply, the sync-consent and
 * sync-paused files beside the notebook, and the status events. SetUp must manage the notebook and
 * register the commands before anything is sent. One test also manages a SettingsBridge, and a
 * grant then counts only with that bridge's session number; the other has no bridge, and a grant
 * without a number is recorded.
 */
#include "sync_client/consent_command.hpp"

#include "settings_sync/bridge.hpp"
#include "state/notebook_state.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::consent {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;

class ConsentCommand : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder dir;
    fs::path data = dir.path();
    void SetUp() override {
        auto opened = state::NotebookState::open(data / "quorvane.db");
        ASSERT_TRUE(opened);
        states.manage(std::shared_ptr<state::NotebookState>(std::move(*opened)));
        ASSERT_TRUE(register_commands(dispatcher));
    }
    std::size_t told() const { return events.named("settings-sync:status").size(); }
};

TEST_F(ConsentCommand, AGrantCountsOnlyWithTheSettingsSessionThePageSaw) {
    ASSERT_TRUE(states.manage_new<settings_sync::SettingsBridge>());  // its session is 0 at launch
    // One request names no session and the other names 5, while the bridge is at 0. Both get an ok
    // reply but write no file, and each still sends a status event, hence the 2 below.
    for (const char* stale : {R"({"granted":true})", R"({"granted":true,"session":5})"}) {
        const auto sent = send("sync_set_consent", stale);
        ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
        EXPECT_FALSE(fs::exists(data / "sync-consent")) << stale;
    }
    EXPECT_EQ(told(), 2u);
    ASSERT_TRUE(send("sync_set_consent", R"({"granted":true,"session":0})").reply.ok);
    EXPECT_EQ(read_file(data / "sync-consent"), "agreed by the user\n");
    EXPECT_EQ(told(), 3u);
}

TEST_F(ConsentCommand, WithdrawingTwiceSucceedsAndPauses) {
    ASSERT_TRUE(send("sync_set_consent", R"({"granted":true})").reply.ok);  // no bridge: recorded
    ASSERT_TRUE(fs::exists(data / "sync-consent"));
    // The second round finds no consent file left to remove and must still succeed.
    for (int i = 0; i < 2; ++i) {
        const auto sent = send("sync_set_consent", R"({"granted":false})");
        ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    }
    EXPECT_FALSE(fs::exists(data / "sync-consent"));
    EXPECT_EQ(read_file(data / "sync-paused"), "paused by the user\n");
    // The string "yes" is refused, not read as true.
    EXPECT_FALSE(send("sync_set_consent", R"({"granted":"yes"})").reply.ok);
}

}  // namespace
}  // namespace quorvane::sync_client::consent
