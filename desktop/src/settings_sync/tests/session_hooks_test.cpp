// The account state's two hooks as settings sync fills them: the signed-in
// account reaches the store, and every change of session raises the bridge's
// session before the status that follows is built.
#include "auth/tests/session_fixture.hpp"
#include "settings_sync/status.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/settings/wiring.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::settings_sync::hooks_testing {
namespace {

using nlohmann::json;

class SessionHooks : public auth::testing::SessionTest {
protected:
    void SetUp() override {
        store->adopt_cache(json::object());
        states.manage(state);
        states.manage(store);
        states.manage(bridge);
        states.manage_new<AnnouncedStatus>();
        sync_client::follow_sessions({states, events}, [this] { ++cut_offs; });
    }
    // The status the session hook announced carrying `session`.
    bool announced(std::uint64_t session) {
        return quorvane::testing::eventually([&] {
            for (const auto& e : events.named(kSettingsSyncStatus))
                if (e.payload()["session"] == session) return true;
            return false;
        });
    }

    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>();
    std::shared_ptr<SettingsBridge> bridge = std::make_shared<SettingsBridge>();
    quorvane::testing::TempFolder notebook_folder;
    int cut_offs = 0;
};

TEST_F(SessionHooks, a_sign_in_and_a_sign_out_each_raise_the_session_and_an_older_answer_does_nothing) {
    ASSERT_TRUE(state->route(signed_in_answer(), google_proof()));
    EXPECT_EQ(bridge->session.load(), 1u);
    EXPECT_EQ(store->last_account(), store::account_digest(auth::testing::kUser));
    EXPECT_TRUE(announced(1));

    state->sign_out_locally();
    EXPECT_EQ(bridge->session.load(), 2u);
    EXPECT_EQ(cut_offs, 2);
    EXPECT_TRUE(announced(2));
    // The account hook, told nobody is signed in, leaves the store alone.
    EXPECT_EQ(store->last_account(), store::account_digest(auth::testing::kUser));

    auto opened = state::NotebookState::open(notebook_folder.path() / "quorvane.db");
    ASSERT_TRUE(opened);
    states.manage(std::shared_ptr<state::NotebookState>(std::move(*opened)));
    const auto revision = store->snapshot().revision;
    ASSERT_TRUE(with_bridge(states, [](SettingsBridge& b, const BridgeContext& context) {
        b.set_include(context, false, 1);
    }));
    EXPECT_EQ(store->snapshot().revision, revision);
    EXPECT_TRUE(store->include());
}

}  // namespace
}  // namespace quorvane::settings_sync::hooks_testing
