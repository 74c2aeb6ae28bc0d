// Sync's keychain reads over the account state's wrapper: refusals, the
// asked-again switch, the old-key rule and the account check.
#include <gtest/gtest.h>

#include "sync_client/hub/keys_again.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using shell::headless::KeychainOp;
using testing::kUser;

class KeysAgain : public testing::SignedIn {
protected:
    int moves = 0;
    int nudges = 0;
    bool unreadable = true;
    KeysAgainSync sync{[this](const AccountId&) -> SyncClientResult<void> {
                           ++moves;
                           return {};
                       },
                       [this] { return nlohmann::ordered_json{{"keyUnreadable", unreadable}}; },
                       [](const nlohmann::ordered_json& s) { return s["keyUnreadable"].get<bool>(); },
                       [this] { ++nudges; }};

    std::string slot_item() const { return "k-acct@" + kUser; }
    // Reads the account key with the keychain refusing, then lets it answer.
    void refuse_once() {
        keychain().fail_on(KeychainOp::Get, slot_item(), "the user refused");
        ASSERT_FALSE(read_slot_key(*state, account));
        keychain().clear_failures();
        ASSERT_TRUE(state->item_refusal(auth::ItemSlot::AccountKey));
    }
    static std::string message(const SyncClientResult<std::optional<AccountKey>>& r) {
        return r ? std::string("read") : r.error().text();
    }
};

TEST_F(KeysAgain, a_refusal_holds_until_reads_are_asked_again_at_once) {
    refuse_once();
    EXPECT_EQ(message(read_slot_key(*state, account)), "the keychain refused this account's key");

    // Inside the first wait only a forced re-arm lets the next read through.
    EXPECT_EQ(keys_again_with(*state, sync, false), (nlohmann::ordered_json{{"keyUnreadable", true}}));
    EXPECT_EQ(message(read_slot_key(*state, account)), "the keychain refused this account's key");
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(nudges, 0);

    unreadable = false;
    keys_again_with(*state, sync, true);
    EXPECT_EQ(nudges, 1);
    auto read = read_slot_key(*state, account);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_FALSE(*read);
    EXPECT_FALSE(state->item_refusal(auth::ItemSlot::AccountKey));

    // Nothing refused: no move, no nudge.
    keys_again_with(*state, sync, true);
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(nudges, 1);
}

TEST_F(KeysAgain, an_empty_slot_is_no_key_unless_the_old_keys_stand_refused) {
    auto none = read_slot_key(*state, account);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    keychain().fail_on(KeychainOp::Get, "k-acct", "the user refused");
    ASSERT_FALSE(move_old_key_items(*state, account));
    keychain().clear_failures();
    EXPECT_EQ(message(read_slot_key(*state, account)), "the keychain refused this account's old key");

    // Refused once, that read is declined without the keychain until asked again.
    EXPECT_EQ(move_old_key_items(*state, account).error().text(), "the keychain refused this account's key");
    keychain().fail_on(KeychainOp::Get, "k-dev@" + kUser, "the user refused");
    ASSERT_FALSE(read_device_key(*state, account));
    keychain().clear_failures();
    EXPECT_TRUE(state->item_refusal(auth::ItemSlot::DeviceKey));
    EXPECT_FALSE(state->item_refusal(auth::ItemSlot::AccountKey));

    // A held key is answered whatever the old items did.
    ASSERT_TRUE(auth::store_account_key(slots(), account, *AccountKey::from_bytes(std::vector<std::uint8_t>(32, 7))));
    auto held = read_slot_key(*state, account);
    ASSERT_TRUE(held);
    ASSERT_TRUE(*held);
}

TEST_F(KeysAgain, the_account_check_wants_exactly_the_signed_in_account) {
    EXPECT_TRUE(still_held_by(*state, account));
    const nlohmann::json cancelled = {{"kind", "lock"}, {"message", "cancelled"}};
    auto other = still_held_by(*state, *AccountId::parse(testing::kOtherAccount));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().serialize(), cancelled);
    state->sign_out_locally();
    auto nobody = still_held_by(*state, account);
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().serialize(), cancelled);
}

}  // namespace
}  // namespace quorvane::sync_client
