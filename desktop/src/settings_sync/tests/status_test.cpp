// The settings-sync commands and their status, through the dispatcher.
#include <gtest/gtest.h>

#include "settings_sync/commands.hpp"
#include "settings_sync/snapshot_dto.hpp"
#include "settings_sync/status.hpp"
#include "settings_sync/sync_words.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/settings/wiring.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::settings_sync::status_testing {
namespace {

using dispatch::testing::parsed;
using nlohmann::json;

constexpr const char* kAccount = "3D2C1B0A-0000-4000-8000-0000000000E7";

// Somebody signed in, this notebook syncing for them, the loop driving.
struct SignedIn : SyncWords {
    // Both answers hang on the same constant, so asking whether this notebook syncs for the
    // signed-in account is true, and any other id gets false.
    std::optional<std::string> signed_in() override { return kAccount; }
    bool syncs_here(const std::string& account) override { return account == kAccount; }
    bool driving() override { return true; }
};

// Sends commands through the real dispatcher against a store that exists in memory, and records
// the events they emit. SetUp registers the store alone; a test that needs the bridge, the
// notebook or the last announced status adds them with with_bridge_and_notebook, so their absence
// is itself a tested state.
class SettingsSyncCommands : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(register_commands(dispatcher));
        // Adopting an empty cache gives each setting a record at its default, so later writes
        // compare against something stored.
        store->adopt_cache(json::object());
        states.manage(store);
    }
    // Call before sending a command that works on the bridge. The store from SetUp stays the same
    // one, so its state carries over.
    void with_bridge_and_notebook() {
        auto opened = state::NotebookState::open(folder.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        states.manage(std::shared_ptr<state::NotebookState>(std::move(*opened)));
        states.manage(bridge);
        states.manage_new<AnnouncedStatus>();
    }
    // Failure is reported with EXPECT, not ASSERT, because a function returning a value can't use
    // ASSERT; a refused command therefore still returns its parsed reply.
    json ok(const char* command, const json& args = json::object()) {
        auto sent = send(command, args.dump());
        EXPECT_TRUE(sent.reply.ok) << command << ": " << sent.reply.json;
        return parsed(sent.reply);
    }
    // Counts what has been emitted since the test began, so expectations below are running totals,
    // not differences.
    std::size_t statuses() const { return events.named(kSettingsSyncStatus).size(); }

    quorvane::testing::TempFolder folder;
    std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>();
    std::shared_ptr<SettingsBridge> bridge = std::make_shared<SettingsBridge>();
};

TEST_F(SettingsSyncCommands, without_a_bridge_or_anyone_signed_in_the_status_is_empty_and_every_flag_false) {
    // Set straight in the store's state under its lock, so no command runs and the status asked
    // for next is the first event.
    store->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    auto sent = send("settings_sync_status");
    ASSERT_TRUE(sent.reply.ok);
    // The keys in their fixed order.
    EXPECT_EQ(sent.reply.json.substr(sent.reply.json.find(",\"session\"")),
              R"(,"session":0,"supported":true,"include":true,"acknowledged":true,"noticeDue":false,)"
              R"("active":false,"driving":false,"enrolled":false,"prompt":null,"undoable":null,"undoId":0,)"
              R"("collisions":[],"replaced":[]})");
    // Asking for the status also emits it, and the event payload is byte for byte the reply.
    ASSERT_EQ(statuses(), 1u);
    EXPECT_EQ(events.named(kSettingsSyncStatus)[0].payload_json, sent.reply.json);
}

TEST_F(SettingsSyncCommands, statuses_built_one_after_another_have_consecutive_seq) {
    const auto first = ok("settings_sync_status")["seq"].get<std::uint64_t>();
    // Dismissing an undo answers with a status too, so it takes a number of its own: n, then n+1
    // here, then n+2 for the last request.
    EXPECT_EQ(ok("settings_dismiss_undo", {{"session", 0}})["seq"], first + 1);
    EXPECT_EQ(ok("settings_sync_status")["seq"], first + 2);
}

TEST_F(SettingsSyncCommands, a_key_that_names_no_setting_is_refused_before_any_work) {
    with_bridge_and_notebook();
    for (const char* command : {"settings_dismiss_replaced", "settings_dismiss_collision"}) {
        auto sent = send(command, R"({"key":"colour","session":0})");
        EXPECT_FALSE(sent.reply.ok);
        EXPECT_NE(sent.reply.json.find("invalidArgument"), std::string::npos) << sent.reply.json;
    }
    EXPECT_FALSE(send("settings_dismiss_replaced", R"({"session":0})").reply.ok);  // "key" may be null, not missing
    // Three refusals so far and not one status event, so the arguments are checked before a status
    // is announced.
    EXPECT_EQ(statuses(), 0u);

    {
        // The inner block releases the mutex before the commands below run, since they change this
        // same list.
        std::lock_guard lock(bridge->shown.mutex);
        bridge->shown.value.replaced = {of_wire("appearance"), of_wire("noteFont")};
    }
    // The list was filled by wire name, but commands and replies use the storage key: "appearance"
    // on the wire is "theme" here. Removing it leaves noteFont.
    EXPECT_EQ(ok("settings_dismiss_replaced", {{"key", "theme"}, {"session", 0}})["replaced"], json::array({"noteFont"}));
    // A null key dismisses whatever is left instead of one entry.
    EXPECT_EQ(ok("settings_dismiss_replaced", {{"key", nullptr}, {"session", 0}})["replaced"], json::array());
}

TEST_F(SettingsSyncCommands, an_answer_under_an_older_session_does_nothing_and_answers_the_current_session) {
    with_bridge_and_notebook();
    states.manage<SyncWords>(std::make_shared<SignedIn>());
    bridge->session.fetch_add(1);  // a sign-out since the page's status
    const auto revision = store->snapshot().revision;
    // The page still believes in session 0 while the bridge is at 1. The command succeeds rather
    // than failing, and its reply carries 1 so the page can catch up.
    const auto answered = ok("settings_answer_notice", {{"keepOn", false}, {"session", 0}});
    EXPECT_EQ(answered["session"], 1);
    EXPECT_FALSE(store->acknowledged());
    // An unchanged revision shows that the store was not written at all, not merely that the flag
    // kept its value.
    EXPECT_EQ(store->snapshot().revision, revision);
    EXPECT_TRUE(events.named(kSettingsChanged).empty());

    // The same answer under the current session takes effect: keepOn false turns include off, yet
    // the notice still counts as acknowledged, and one change event goes out.
    const auto taken = ok("settings_answer_notice", {{"keepOn", false}, {"session", 1}});
    EXPECT_TRUE(taken["acknowledged"]);
    EXPECT_FALSE(taken["include"]);
    EXPECT_EQ(events.named(kSettingsChanged).size(), 1u);
}

TEST_F(SettingsSyncCommands, a_signed_in_account_shows_its_own_state_and_the_derived_flags) {
    with_bridge_and_notebook();
    states.manage<SyncWords>(std::make_shared<SignedIn>());
    const auto before = ok("settings_sync_status");
    // Due because someone is signed in and the store has not been acknowledged.
    EXPECT_TRUE(before["noticeDue"]);
    EXPECT_TRUE(before["driving"]);
    EXPECT_FALSE(before["enrolled"]);  // this notebook has no engine
    EXPECT_FALSE(before["active"]);
}

TEST_F(SettingsSyncCommands, a_cycle_that_changed_nothing_visible_announces_nothing_yet_seq_advances) {
    with_bridge_and_notebook();
    sync_client::AppHook hook({states, events});
    auto notebook = states.get<state::NotebookState>();
    // Runs the end of a cycle by hand; the third argument is the account the cycle ran for.
    hook.after_cycle(*notebook, true, kAccount);
    ASSERT_EQ(statuses(), 1u);  // the first after launch always goes out
    const auto first = events.named(kSettingsSyncStatus)[0].payload()["seq"].get<std::uint64_t>();
    hook.after_cycle(*notebook, true, kAccount);
    EXPECT_EQ(statuses(), 1u);
    // The silent second cycle still built a status and used up first+1, so this request gets
    // first+2. A gap in seq therefore doesn't mean an event was lost.
    EXPECT_EQ(ok("settings_sync_status")["seq"], first + 2);

    hook.on_enrolled();  // always announced
    // Three in total: the first cycle, the status command and this enrolment.
    EXPECT_EQ(statuses(), 3u);
    std::lock_guard lock(states.get<AnnouncedStatus>()->mutex);
    // The kept status is the one just announced, which took first+3.
    EXPECT_EQ(states.get<AnnouncedStatus>()->status->seq, first + 3);
}

TEST_F(SettingsSyncCommands, a_settings_write_is_handed_on_and_announces_the_status) {
    with_bridge_and_notebook();
    const auto answered = send("settings_set", R"({"key":"theme","value":"dark"})");
    ASSERT_TRUE(answered.reply.ok) << answered.reply.json;
    // The announcement may come after the reply, so the test polls for it instead of checking
    // once.
    EXPECT_TRUE(quorvane::testing::eventually([&] { return statuses() == 1; }));
    // Nothing is uploaded without an engine: the write stays pending.
    EXPECT_EQ(store->pending_uploads(), std::vector{of_wire("appearance")});
}

TEST_F(SettingsSyncCommands, the_hooks_seeds_hold_each_value_as_its_register_does_and_the_engine_takes_each) {
    store->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    // Both values differ from the defaults ("system" and true). Writing a value already stored
    // would yield false and fail the assertion.
    ASSERT_TRUE(*store->user_write(*of_storage("theme"), Value::text("light"), 1));
    ASSERT_TRUE(*store->user_write(*of_storage("captureAutoSave"), Value::boolean(false), 2));
    sync_client::AppHook hook({states, events});
    const auto seeds = hook.seed_rows();
    // Two seeds out of seven settings: the five still at their default origin are left out.
    ASSERT_EQ(seeds.size(), 2u);
    // Seeds carry wire names, so "theme" comes out as "appearance" and "captureAutoSave" as
    // "autoSaveVoiceNotes".
    const std::pair<const char*, quorvane_sync::RegisterValue> expected[] = {
        {"appearance", quorvane_sync::RegisterValue::text("light")},
        {"autoSaveVoiceNotes", quorvane_sync::RegisterValue::boolean(false)},
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        EXPECT_EQ(seeds[i].name, expected[i].first);
        EXPECT_EQ(seeds[i].value, expected[i].second) << seeds[i].value.debug();
        const auto record = seeds[i].record();
        EXPECT_TRUE(record.key()) << seeds[i].name;
        // Asserted before indexing, as registers()[0] on an empty list would be undefined
        // behaviour.
        ASSERT_EQ(record.registers().size(), 1u) << seeds[i].name;
        EXPECT_EQ(record.registers()[0].second, expected[i].second);
    }
}

TEST(SettingsSyncStatus, same_status_ignores_seq_and_the_newest_is_kept_whatever_the_order) {
    SettingsSyncStatusDto one;
    one.seq = 4;
    SettingsSyncStatusDto two = one;
    two.seq = 9;
    EXPECT_TRUE(same_status(one, two));
    two.replaced = {"theme"};
    EXPECT_FALSE(same_status(one, two));

    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    states.manage_new<AnnouncedStatus>();
    // The newer status (9) is told first and the older (4) second, as could happen when two
    // threads finish out of order. Both are emitted, but the kept one stays at 9.
    tell({states, events}, two);
    tell({states, events}, one);
    EXPECT_EQ(states.get<AnnouncedStatus>()->status->seq, 9u);
    EXPECT_EQ(events.named(kSettingsSyncStatus).size(), 2u);
}

}  // namespace
}  // namespace quorvane::settings_sync::status_testing
