// The device flows' narrow parameters filled from a real sync state: the
// pass in its slot, its prompt flag ending a prompt when the session
// changes, its account key, the restart after the device limit and reading
// keys again with its status and nudge.
#include "sync_client/devices/sync_state_adapters.hpp"

#include <gtest/gtest.h>

#include <array>

#include "sync_client/hub/health.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using shell::headless::KeychainOp;
using testing::ClientTest;

// Runs the adapters that fill the device flows' parameters against a real sync state and account
// state. The lock puts a pass into the slot in launch memory, and the removal side spends it, so
// both must use the same slot and session epoch. Key reads go through the keychain once and are
// then answered from the sync state. The nudge counter shows whether a call woke the loop, and is
// compared with a value taken just before.
const std::string kOtherRow = "row-other";
// Both a prompt cancelled midway and a pass that cannot be spent serialize to this same value.
const nlohmann::json kCancelled = {{"kind", "lock"}, {"message", "cancelled"}};

// An owner check during which the session changes, as a sign-out does.
struct SessionChangesMeanwhile final : shell::SessionServices {
    // Not owned, and must be set before the owner check runs.
    SyncState* sync = nullptr;
    shell::OwnerAnswer confirm_owner(const std::string&, const std::atomic<bool>& cancel) override {
        // The session changes first and the flag is read after. The answer is Cancelled only if
        // the change raised the very flag this prompt was given; otherwise it would be Confirmed
        // and a pass would be granted.
        sync->session_changed();
        return cancel.load() ? shell::OwnerAnswer::Cancelled : shell::OwnerAnswer::Confirmed;
    }
};

class Adapters : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Signs in as well, which item_of_account_key relies on when it dereferences the account.
        ready_to_drive();
    }
    // Must equal the name under which the key is stored, or the failures scripted for it would
    // miss the read.
    std::string item_of_account_key() const { return "k-acct@" + account_id(*state)->text(); }
};

TEST_F(Adapters, the_lock_grants_into_the_sync_states_slot_and_the_removal_spends_it) {
    platform.scripted_owner_check().script(shell::OwnerAnswer::Confirmed, std::chrono::milliseconds(0));
    ASSERT_TRUE(device_lock_over(*sync, *state, *notebook, platform.session_services(), kOtherRow, "cutOff",
                                 std::nullopt));
    DevicePassSlot& passes = sync->launch_memory().device_passes();
    // Taking empties the slot, so the pass is put back below for spend_pass to find.
    auto kept = passes.take();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->device, kOtherRow);
    EXPECT_EQ(kept->act, DeviceAct::CutOff);
    // The pass is tied to the session in which it was granted.
    EXPECT_EQ(kept->epoch, state->session_epoch());
    passes.keep(*kept);

    EXPECT_TRUE(cut_off::spend_pass(*state, passes, kOtherRow, DeviceAct::CutOff));
    // The first spend emptied the slot, so the same request is now refused.
    auto again = cut_off::spend_pass(*state, passes, kOtherRow, DeviceAct::CutOff);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().serialize(), kCancelled);

    // A pass granted for the other act is spent by the refusal too.
    passes.keep({kOtherRow, state->session_epoch(), DeviceAct::Remove});
    ASSERT_FALSE(cut_off::spend_pass(*state, passes, kOtherRow, DeviceAct::CutOff));
    EXPECT_FALSE(passes.take());
}

TEST_F(Adapters, a_session_change_while_the_owner_check_shows_cancels_it_and_grants_nothing) {
    auto meanwhile = std::make_unique<SessionChangesMeanwhile>();
    // Set before the move, since the platform owns the object afterwards.
    meanwhile->sync = sync.get();
    platform.use_session_services(std::move(meanwhile));
    auto asked = device_lock_over(*sync, *state, *notebook, platform.session_services(), kOtherRow, "remove",
                                  std::string("the old phone"));
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().serialize(), kCancelled);
    EXPECT_FALSE(sync->launch_memory().device_passes().take());
}

TEST_F(Adapters, removing_restarts_a_loop_halted_on_the_device_limit_and_uses_the_given_passes) {
    DevicePassSlot& passes = sync->launch_memory().device_passes();
    const ForgetSync forget = forget_sync(*sync, passes);
    // The adapter points to the caller's slot instead of holding its own, so that slot must
    // outlive it.
    EXPECT_EQ(forget.passes, &passes);

    ASSERT_TRUE(sync->settle_failure(sync->starts(), DriveFailure{health::kDeviceLimit, BridgeError::sync("full"),
                                                                   std::nullopt, 3}));
    // Without a halt the call below would have nothing to lift and the test would prove nothing.
    ASSERT_TRUE(sync->runtime().halted);
    const auto nudged = sync->nudges();
    forget.start_if_stopped_on_the_limit();
    EXPECT_FALSE(sync->runtime().halted);
    EXPECT_EQ(sync->nudges(), nudged + 1);
}

TEST_F(Adapters, the_account_key_read_answers_the_held_key_and_none_when_the_keychain_refuses) {
    const AccountKeyRead read = account_key_read(*sync, *state);
    const AccountId account = *account_id(*state);
    platform.keychain().fail_on(KeychainOp::Get, item_of_account_key(), "the user refused");
    // A refusal comes back as no key, not as an error the caller has to handle.
    EXPECT_FALSE(read(account));
    platform.keychain().clear_failures();
    // A working keychain is not enough: the account state remembers the refusal until it is told
    // to ask again.
    state->ask_for_keys_again(true);

    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(9);
    ASSERT_TRUE(auth::store_account_key(state->keychain(), account, AccountKey::of(bytes)));
    EXPECT_EQ(read(account), AccountKey::of(bytes));
    // Held by the sync state now: a refusing keychain no longer matters.
    platform.keychain().fail_on(KeychainOp::Get, item_of_account_key(), "the user refused");
    EXPECT_EQ(read(account), AccountKey::of(bytes));
}

TEST_F(Adapters, reading_keys_again_answers_the_pages_status_and_wakes_the_loop_once_the_key_reads) {
    const AccountId account = *account_id(*state);
    platform.keychain().fail_on(KeychainOp::Get, item_of_account_key(), "the user refused");
    ASSERT_FALSE(sync->keys().account_key(*state));
    platform.keychain().clear_failures();
    // The refusal is still remembered although the keychain no longer fails; keys_again_with has
    // to clear it.
    ASSERT_TRUE(state->item_refusal(auth::ItemSlot::AccountKey));

    const KeysAgainSync seams = keys_again_sync(*sync, *state, *notebook);
    EXPECT_TRUE(seams.key_unreadable(nlohmann::ordered_json{{"keyUnreadable", true}}));
    // Only the JSON value true counts; a string or a missing key reads as false.
    EXPECT_FALSE(seams.key_unreadable(nlohmann::ordered_json{{"keyUnreadable", "yes"}}));
    EXPECT_FALSE(seams.key_unreadable(nlohmann::ordered_json::object()));

    const auto nudged = sync->nudges();
    const auto status = keys_again_with(*state, seams, true);
    // The answer equals a record built afterwards, so it was taken once the keys had been read
    // again and not before.
    EXPECT_EQ(status, status_of(*notebook, *sync, *state));
    EXPECT_EQ(status["keyUnreadable"], false);
    EXPECT_FALSE(state->item_refusal(auth::ItemSlot::AccountKey));
    EXPECT_EQ(sync->nudges(), nudged + 1);
    EXPECT_TRUE(seams.move_old_keys(account));
}

}  // namespace
}  // namespace quorvane::sync_client
