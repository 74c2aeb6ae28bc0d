// Cutting another device off over the service fake's relay routes, and on
// the device that was cut off, settling the cut-offs the journal owes.
#include "sync_client/cut_off/cut_off.hpp"

#include <quorvane_sync/crypto.hpp>

#include "relay_routes.hpp"
#include "shell/windows/app.hpp"
#include "sync/forgets.hpp"
#include "sync_client/devices/sync_state_adapters.hpp"
#include "sync_client/tests/forgetting_fixture.hpp"

namespace quorvane::sync_client::cut_off {
namespace {

using quorvane::testing::eventually;

// Answers every lock question with Confirmed, without a prompt and without looking at the cancel
// flag, so a test gets its pass with no user present.
struct Confirming final : LockCheck {
    LockOutcome confirm(LockPurpose, const std::string&, const std::atomic<bool>&) override {
        return LockOutcome::Confirmed;
    }
};

class CutOff : public testing::ForgettingTest {
protected:
    // The same slot is used by grant(), which leaves a pass in it, and by cut(), which spends it.
    // Without a grant() for that device first, cut() has nothing to spend.
    DevicePassSlot& passes = sync->launch_memory().device_passes();

    // Replaces the whole list of owed accounts in the journal; it does not add to what is there.
    void owe(std::vector<std::string> accounts) {
        ASSERT_TRUE(owed->update([&](auth::OwedParts& p) { p.cut_off_forgets = std::move(accounts); }));
    }
    // A device row of the account at the service's relay.
    std::string served_device() {
        auto sealed = quorvane_sync::crypto::label::seal_device_label(
            key, *auth::DeviceId::parse("5A1B2C3D-4E5F-4061-8172-93A4B5C6D7E8"), "laptop");
        return service.relay().model().account(auth::testing::kUser).register_device(*sealed)->value;
    }
    // Asks for a pass to cut off this one device. The gate and the cancel flag are local, so
    // nothing but the pass in the slot outlasts the call.
    quorvane_support::Result<void, error::BridgeError> grant(const std::string& id) {
        Confirming check;
        LockGate gate(check, std::nullopt);
        std::atomic<bool> cancel{false};
        return ask_lock(*state, passes, *notebook, id, DeviceAct::CutOff, gate, cancel);
    }
    quorvane_support::Result<SyncForgetDto, error::BridgeError> cut(const std::string& id) {
        SessionCutting relay(*state, service.base());
        return cut_off_device_with(*state, *notebook, relay, forget_sync(*sync, passes), id);
    }
    // The tests read the journal as soon as this returns. After session_changed() they have to
    // wait with eventually() instead.
    void settle() { settle_on_a_thread(registry, events); }
    std::filesystem::path compaction_marker() const { return beside(sync::kCompactionMarker); }
};

TEST_F(CutOff, this_devices_own_id_is_never_cut_off_and_leaves_the_pass) {
    sign_in();
    install_engine();
    const std::string own = served_device();
    const std::string other = served_device();
    enrol(own);

    // The pass is for the other device. The refused attempt on this device's own id must leave it
    // in place, or the real cut-off below would fail.
    ASSERT_TRUE(grant(other));
    auto refused = cut(own);
    ASSERT_TRUE(refused) << refused.error().display();
    // Refusing the own id is a normal answer with removed false, not an error. Cutting without a
    // pass, as in the last check of this test, does give an error.
    EXPECT_EQ(to_json(*refused), (nlohmann::ordered_json{{"removed", false}, {"failure", "other"}}));

    auto done = cut(other);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(to_json(*done), (nlohmann::ordered_json{{"removed", true}, {"failure", nullptr}}));
    EXPECT_FALSE(cut(other)) << "the pass was spent";
}

TEST_F(CutOff, an_entry_that_is_no_account_goes_and_forgets_nothing) {
    synced_here();
    state->sign_out_locally();
    // This text does not parse as an account id, so no account can be matched to it. The entry is
    // dropped, while the key and the engine stay.
    owe({"not-an-account"});
    settle();
    EXPECT_TRUE(journal().cut_off_forgets.empty());
    EXPECT_TRUE(key_kept());
    EXPECT_TRUE(notebook->with_engine_slot(
        [](sync::EngineSlot& slot, state::Connection&) { return slot.has_value(); }));
    // One settling of an owed list tells the pages twice, even when nothing was forgotten. The
    // later counts build on this.
    EXPECT_EQ(told("sync:cut-off"), 2u);
}

// Signed in again to the very account (a new session after the cut-off):
// its data is this device's again, and the owed forgetting is dropped.
TEST_F(CutOff, signed_in_to_that_account_nothing_is_forgotten_and_the_entry_goes) {
    synced_here();
    // The owed account is the one signed in, so the entry is dropped without touching the key or
    // the engine.
    owe({auth::testing::kUser});
    settle();
    EXPECT_TRUE(journal().cut_off_forgets.empty());
    EXPECT_TRUE(key_kept());
    EXPECT_TRUE(notebook->with_engine_slot(
        [](sync::EngineSlot& slot, state::Connection&) { return slot.has_value(); }));
}

TEST_F(CutOff, an_account_forgotten_before_a_session_was_named_waits_for_the_next_change) {
    synced_here();
    // An empty session names no account, so it cannot yet be told whether the owed account is the
    // one signed in. The entry stays in the journal and the key is kept.
    notebook->session()->set(quorvane_sync::backup::Session{});  // as at launch, before the account state spoke
    owe({auth::testing::kUser});
    settle();
    EXPECT_EQ(journal().cut_off_forgets, std::vector<std::string>{auth::testing::kUser});
    EXPECT_TRUE(key_kept());
    EXPECT_EQ(told("sync:cut-off"), 2u);
}

TEST_F(CutOff, keys_that_stay_keep_the_entry_but_the_settings_and_compaction_state_go) {
    synced_here();
    state->sign_out_locally();
    std::ofstream(compaction_marker()) << "{}";
    // Only the deletion of this account's key is made to fail; the other steps of the forgetting
    // can still go through.
    platform.keychain().fail_on(shell::headless::KeychainOp::Delete, "k-acct@" + auth::testing::kUser, "denied");
    owe({auth::testing::kUser});
    settle();
    // The entry stays because the key could not be removed, and it is what makes the next settling
    // try again. The compaction marker is gone already, so that second run must cope with a
    // half-done first one.
    EXPECT_EQ(journal().cut_off_forgets, std::vector<std::string>{auth::testing::kUser});
    EXPECT_FALSE(std::filesystem::exists(compaction_marker()));
    EXPECT_EQ(notes(), 1u);

    // The next session change finishes it.
    platform.keychain().clear_failures();
    settle();
    EXPECT_TRUE(journal().cut_off_forgets.empty());
    EXPECT_FALSE(key_kept());
    EXPECT_EQ(notes(), 1u);
    // Two settlings at two events each.
    EXPECT_EQ(told("sync:cut-off"), 4u);
}

TEST_F(CutOff, a_session_change_settles_only_what_is_owed) {
    synced_here();
    session_changed(*app);
    EXPECT_EQ(told("sync:cut-off"), 0u) << "nothing owed, nothing told";

    state->sign_out_locally();
    owe({auth::testing::kUser});
    session_changed(*app);
    // The work ends some time after session_changed() returns. Waiting for the second event, the
    // last one of a settling, makes it sound to read the journal and the key next.
    ASSERT_TRUE(eventually([&] { return told("sync:cut-off") == 2; }));
    EXPECT_TRUE(journal().cut_off_forgets.empty());
    EXPECT_FALSE(key_kept());
    EXPECT_TRUE(notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { return !slot; }));
}

}  // namespace
}  // namespace quorvane::sync_client::cut_off
