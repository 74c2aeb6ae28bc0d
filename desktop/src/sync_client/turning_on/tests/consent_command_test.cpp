// "sync_set_consent" over the sync client's own states, and the refusal a
// path that sends notes answers without consent.
#include "sync_client/turning_on/consent_command.hpp"

#include <future>

#include <quorvane_storage/repository.hpp>

#include "settings_sync/bridge.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::consent {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;

// Sends the command through a real dispatcher, so payload parsing, the reply and the status events
// are tested together. The registry and the sink are declared before the dispatcher because its
// initialiser uses them.
class ConsentCommand : public testing::ClientTest {
protected:
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        // No settings bridge is managed here. A test that wants the session check adds one itself;
        // without it a grant needs no session.
        states.manage(notebook);
        states.manage(sync);
        states.manage(state);
        ASSERT_TRUE(register_commands(dispatcher));
    }
    dispatch::Reply send(const std::string& payload) {
        // Shared with the responder, so a reply that comes after the wait limit still finds a live
        // promise although this function has returned.
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher, dispatch::Call{"sync_set_consent", dispatch::Payload::json(payload), "main",
                                                     dispatch::Responder([promise](dispatch::Reply r) {
                                                         promise->set_value(std::move(r));
                                                     })});
        if (reply.wait_for(quorvane::testing::kWaitLimit) != std::future_status::ready) {
            ADD_FAILURE() << "sync_set_consent was never answered";
            return {};
        }
        return reply.get();
    }
    // Counts the status events sent so far. A command that changes nothing still sends one, which
    // the tests rely on.
    std::size_t told() const { return events.named("settings-sync:status").size(); }
    void add_note() {
        auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse("0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20"), "kept",
            quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::repository::upsert(conn, entry);
        }));
    }
};

TEST_F(ConsentCommand, AGrantCountsOnlyWithTheSettingsSessionThePageSaw) {
    ASSERT_TRUE(states.manage_new<settings_sync::SettingsBridge>());  // its session is 0 at launch
    sign_in();
    const auto unchanged = nlohmann::json::parse(send(R"({"granted":false})").json);
    ASSERT_TRUE(unchanged.is_object()) << unchanged;
    EXPECT_EQ(unchanged["paused"], true);
    // One grant names no session and the other names 5 while the bridge is at 0. Both are answered
    // as successes with the unchanged status, so the page gets the real state back instead of an
    // error.
    for (const char* stale : {R"({"granted":true})", R"({"granted":true,"session":5})"}) {
        const auto reply = send(stale);
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(nlohmann::json::parse(reply.json), unchanged) << stale;
        EXPECT_FALSE(fs::exists(beside("sync-consent"))) << stale;
    }
    EXPECT_FALSE(sync->launch_memory().consented_account());
    // One withdrawal and two ignored grants make three events; the accepted grant below brings the
    // count to four.
    EXPECT_EQ(told(), 3u);
    ASSERT_TRUE(send(R"({"granted":true,"session":0})").ok);
    EXPECT_EQ(read_file(beside("sync-consent")), "agreed by the user\n");
    EXPECT_EQ(sync->launch_memory().consented_account(), account_id(*state)->text()) << "this launch's mark";
    EXPECT_TRUE(is_paused(*notebook)) << "a grant never unpauses";
    EXPECT_EQ(told(), 4u);
}

TEST_F(ConsentCommand, WithdrawingTwiceSucceedsPausesAndStopsWhatWouldSend) {
    sign_in();
    ASSERT_TRUE(send(R"({"granted":true})").ok);  // no bridge: recorded
    ASSERT_TRUE(fs::exists(beside("sync-consent")));
    ASSERT_TRUE(sync->launch_memory().consented_account());
    // The move is held across both withdrawals, so its stop flag can be read afterwards.
    auto move = sync->moves().begin();
    ASSERT_TRUE(move);
    // The second round finds the consent already gone and the notebook already paused, and must
    // give the same successful answer.
    for (int i = 0; i < 2; ++i) {
        const auto reply = send(R"({"granted":false})");
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(nlohmann::json::parse(reply.json)["paused"], true);
    }
    EXPECT_FALSE(fs::exists(beside("sync-consent")));
    EXPECT_EQ(read_file(beside("sync-paused")), "paused by the user\n");
    EXPECT_TRUE(move->stop()->load()) << "the running move is told to stop";
    EXPECT_FALSE(sync->launch_memory().consented_account());
    // The payload needs a boolean; a string is refused rather than read as true.
    EXPECT_FALSE(send(R"({"granted":"yes"})").ok);
}

TEST_F(ConsentCommand, TheRefusalStandsWhileAFirstBackupsConsentIsOwed) {
    // The note must exist before the refusals are asked for: it is the one counted as
    // firstBackupNotes below.
    add_note();
    sign_in();
    auto refused = refuse_without_consent(*notebook, *sync, *state);
    ASSERT_TRUE(refused) << "no marker";
    EXPECT_EQ((*refused)["outcome"], "needsConsent");
    EXPECT_EQ((*refused)["deviceLimit"], 0);
    EXPECT_EQ((*refused)["changed"], false);
    EXPECT_TRUE((*refused)["status"].is_object());

    // The temporary stream is closed at the end of this statement, so the marker is on disk before
    // the next call looks for it.
    std::ofstream(beside("sync-consent")) << "agreed by the user\n";
    refused = refuse_without_consent(*notebook, *sync, *state);
    ASSERT_TRUE(refused) << "the marker, but the first backup's consent is owed";
    EXPECT_EQ((*refused)["outcome"], "needsConsent");
    EXPECT_EQ((*refused)["status"]["firstBackupNotes"], 1);

    // The marker from an earlier launch is not enough while a first backup is owed. Consent noted
    // in this launch's memory for the same account is what lifts the refusal.
    sync->launch_memory().note_consent(account_id(*state)->text());
    EXPECT_FALSE(refuse_without_consent(*notebook, *sync, *state));
}

}  // namespace
}  // namespace quorvane::sync_client::consent
