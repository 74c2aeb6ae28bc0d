/*
 * Covers how a session is written to the keychain, restored from it, and reported when the record
 * is malformed, refused or left by an unfinished sign-out. The state reads its record on first
 * use, not when it is built, so each test prepares the keychain, journal or observers and then
 * calls the state to set the read off. Back-offs are tested by moving the fixture's clock with
 * advance() and counting keychain reads, so an hour passes without waiting.
 */
#include <gtest/gtest.h>

#include "auth/tests/session_fixture.hpp"
#include "settings_sync/account_digest.hpp"

namespace {

using namespace quorvane::auth;
using namespace quorvane::auth::testing;
using quorvane::shell::headless::KeychainOp;

using Session = SessionTest;

TEST_F(Session, TheRecordHasSortedKeysWithVersionLast) {
    const StoredSession s{"U", "S", "R", "e@x", "google", 42};
    // Comparing the exact text pins key order and spacing as well as values. Plain sorting puts
    // the version last, since "v" comes after "user_id".
    EXPECT_EQ(record_text(s),
              R"({"email":"e@x","provider":"google","refresh_token":"R","rotated_at_ms":42,"session_id":"S","user_id":"U","v":1})");
    EXPECT_EQ(parse_record(record_text(s)), s);
}

TEST_F(Session, ARecordThatDoesNotReadIsDeletedAndReadsAsSignedOut) {
    // Besides text that is not JSON, these fail on a version that is not the integer 1 (2, 1.0 or
    // missing) or on a refresh token that is empty or absent.
    const char* bad[] = {
        R"({"refresh_token":"R","v":2})",  R"({"refresh_token":"R","v":1.0})", R"({"refresh_token":"R"})",
        R"({"refresh_token":"","v":1})",   R"({"v":1})",                       "not json",
    };
    for (const char* text : bad) {
        auto fresh = make();
        put_record(text);
        EXPECT_FALSE(fresh->stored()) << text;
        // Checked after stored(), because that read is what deletes the record.
        EXPECT_FALSE(record()) << text;
        EXPECT_EQ(fresh->status()["state"], "signedOut") << text;
    }
    // Missing or mistyped fields read as empty and 0; unknown keys are ignored.
    put_record(R"({"refresh_token":"R","v":1,"user_id":7,"rotated_at_ms":9223372036854775808,"extra":true})");
    const auto restored = make()->stored();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->user_id, "");
    // The record holds 2^63, one more than std::int64_t can represent, so it reads as 0 and not as
    // a wrapped negative number.
    EXPECT_EQ(restored->rotated_at_ms, 0);
}

TEST_F(Session, ARestoredSessionNamesItsAccountToTheSyncLayer) {
    auto cell = std::make_shared<quorvane::sync::SessionCell>();
    std::vector<std::optional<std::string>> observed;
    state->install_session_cell(cell);
    state->install_observer([&](const std::optional<std::string>& who) { observed.push_back(who); });
    stored_session(now());
    // The first call on the state since the record was stored. Loading it fills the cell and calls
    // the observer, which the next checks rely on.
    EXPECT_EQ(state->user_id(), kUser);
    EXPECT_EQ(cell->get().state, quorvane::sync::Session::State::SignedIn);
    EXPECT_EQ(cell->get().account->text(), kUser);
    EXPECT_EQ(observed, (std::vector<std::optional<std::string>>{kUser}));
    EXPECT_EQ(state->session_epoch(), 0u);
    EXPECT_TRUE(state->consent_belongs(quorvane::settings_sync::store::account_digest(kUser)));
    EXPECT_FALSE(state->consent_belongs(std::nullopt));
    // The digest is right, but the session is at epoch 0, so a consent tied to epoch 1 is turned
    // down.
    EXPECT_FALSE(state->consent_belongs_at(1, quorvane::settings_sync::store::account_digest(kUser)));
}

TEST_F(Session, ARefusedReadIsAskedAgainOnlyAfterItsBackOff) {
    platform.keychain().refuse_user(true);
    EXPECT_EQ(state->foreground_status()["state"], "sessionUnreadable");
    EXPECT_EQ(state->session_read(), SessionRead::Unreadable);
    EXPECT_EQ(session_reads(), 1u);
    // In milliseconds: 5, 10, 20 and 40 minutes, then 60 where doubling would give 80. The
    // repeated last value shows that the wait stays at an hour.
    for (std::int64_t wait : {300'000, 600'000, 1'200'000, 2'400'000, 3'600'000, 3'600'000}) {
        const std::size_t before = session_reads();
        // Stops one millisecond short of the back-off; the single millisecond added below must be
        // what allows the next read.
        advance(wait - 1);
        EXPECT_EQ(state->foreground_status()["state"], "sessionUnreadable");
        EXPECT_EQ(session_reads(), before) << "asked again before " << wait;
        advance(1);
        (void)state->foreground_status();
        EXPECT_EQ(session_reads(), before + 1) << "not asked again after " << wait;
    }
    // NotRenewed and not SignedOut: a record that cannot be read does not mean that there is no
    // session.
    EXPECT_TRUE(std::holds_alternative<NotRenewed>(state->current_bearer_with_margin(0).second));
    // The user asks: at once, whatever the back-off.
    platform.keychain().refuse_user(false);
    stored_session(now());
    const std::size_t before = session_reads();
    // The clock has not moved since the last refusal, so this read happens inside the hour's
    // back-off.
    EXPECT_EQ(state->retry_session_read()["state"], "signedIn");
    EXPECT_EQ(session_reads(), before + 1);
}

TEST_F(Session, ABindingReadTheKeychainRefusedIsNotAskedAgainUntilAllowed) {
    stored_session(now());
    ASSERT_TRUE(state->stored());
    platform.keychain().fail_on(KeychainOp::Get, "device-binding-seed", "refused");
    EXPECT_EQ(state->status()["devicePubkeyHex"], nullptr);
    ASSERT_TRUE(state->item_refusal(ItemSlot::Binding));
    EXPECT_EQ(state->item_refusal(ItemSlot::Binding)->backoff_ms, 300'000);
    platform.keychain().clear_failures();
    // Creates the key through a separate keyring, so it exists and can be read. The null that
    // status() still gives then comes from the remembered refusal.
    ASSERT_TRUE(DeviceBinding::load_or_create(*std::make_unique<Keyring>(Keyring::for_api_base(platform, service.base()))));
    EXPECT_EQ(state->status()["devicePubkeyHex"], nullptr);  // not asked again yet
    // With true the key is asked for at once, though no time has passed. The next test passes
    // false after waiting out the back-off.
    state->ask_for_keys_again(true);
    // A 32-byte key written as two hex digits per byte.
    EXPECT_EQ(state->status()["devicePubkeyHex"].get<std::string>().size(), 64u);
    EXPECT_FALSE(state->item_refusal(ItemSlot::Binding));
}

TEST_F(Session, ReadingAnItemForTheSyncLayerRemembersARefusal) {
    std::function<AuthResult<int>()> refused = [] {
        return AuthResult<int>(quorvane_support::fail(quorvane::error::BridgeError::sync("keychain read: no")));
    };
    std::function<AuthResult<int>()> fine = [] { return AuthResult<int>(7); };
    EXPECT_FALSE(state->reading_item(ItemSlot::AccountKey, refused));
    // This reader would give 7, so the error shows that the slot's earlier refusal decides. The
    // text is the state's own, not the reader's "keychain read: no".
    auto held_back = state->reading_item(ItemSlot::AccountKey, fine);
    ASSERT_FALSE(held_back);
    EXPECT_EQ(held_back.error().text(), "the keychain refused this account's key");
    advance(300'000);
    state->ask_for_keys_again(false);
    EXPECT_EQ(*state->reading_item(ItemSlot::AccountKey, fine), 7);
    EXPECT_FALSE(state->item_refusal(ItemSlot::AccountKey));
}

TEST_F(Session, AStopDuringSignOutIsFinishedAtTheNextLaunch) {
    const StoredSession s = stored_session(now());
    // Puts the journal where an interrupted sign-out leaves it: the session is marked as leaving
    // while its record is still in the keychain.
    ASSERT_TRUE(owed->update([&](OwedParts& p) { p.leaving_session = s.session_id; }));
    EXPECT_FALSE(state->stored());
    EXPECT_FALSE(record());
    EXPECT_FALSE(owed->read().leaving_session);
    // The journal was given only the session id, so the token to revoke has to be taken from the
    // record before that is deleted.
    EXPECT_EQ(service.auth().revoked(), std::vector<std::string>{s.refresh_token});
}

}  // namespace
