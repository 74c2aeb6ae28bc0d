/*
 * Tests a secret store that finishes owed deletions before it lets guarded items be used. What is
 * owed lives in a record beside the database, and the secrets live in the headless keychain. The
 * tests set flags with owe(), plant items with put(), act through guarded and then look at the
 * keychain directly with item(), which avoids setting off a clearing. Failures are injected into
 * the keychain's delete, to show that a flag outlives a clearing that did not succeed.
 */
#include "auth/guarded_secrets.hpp"

#include <gtest/gtest.h>

#include "auth/keyring.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using namespace quorvane::auth;
using quorvane::shell::headless::HeadlessPlatform;
using quorvane::shell::headless::KeychainOp;

const std::string kService = "app.quorvane.desktop";
const AccountId kAccount = *AccountId::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
const std::string kDevItem = "k-dev@" + kAccount.text();

class Guarded : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    HeadlessPlatform platform;
    std::shared_ptr<Owed> owed = Owed::beside(dir.path() / "quorvane.db");
    GuardedSecrets guarded{std::make_unique<Keyring>(platform, kService), owed};

    std::optional<SecretBytes> item(const std::string& name) {
        return platform.keychain().peek(kService, name);
    }
    void put(const std::string& name, SecretBytes value) {
        ASSERT_TRUE(platform.keychain().set(kService, name, value));
    }
    // Replaces both flags at once. Owed keys also bring a retired identity, so tests can see that
    // it is dropped together with the flag.
    void owe(bool session, bool keys) {
        ASSERT_TRUE(owed->update([&](OwedParts& p) {
            p.session = session;
            p.keys = keys;
            if (keys) p.retired = Retired{kAccount.text(), "D", std::nullopt};
        }));
    }
};

TEST_F(Guarded, AnOwedSessionIsDeletedBeforeItCanBeRead) {
    put("auth-session", {1, 2, 3});
    owe(true, false);
    platform.keychain().fail_on(KeychainOp::Delete, "auth-session", "busy");
    auto refused = guarded.get("auth-session");
    ASSERT_TRUE(refused);
    // The outer result is a success and the inner optional is empty: a caller sees "no session",
    // although the item is still in the keychain and the flag still set.
    EXPECT_FALSE(refused->has_value());  // never the old value
    EXPECT_TRUE(owed->read().session);
    EXPECT_TRUE(item("auth-session"));

    platform.keychain().clear_failures();
    EXPECT_FALSE(guarded.get("auth-session")->has_value());
    EXPECT_FALSE(owed->read().session);
    EXPECT_FALSE(item("auth-session"));
}

// Writing a new session replaces the old value, so no deletion is owed any more. A flag left set
// would delete the new session on its next read.
TEST_F(Guarded, ANewSessionSettlesWhatWasOwed) {
    owe(true, false);
    ASSERT_TRUE(guarded.set("auth-session", SecretBytes{9}));
    EXPECT_FALSE(owed->read().session);
    EXPECT_EQ(**guarded.get("auth-session"), SecretBytes{9});
}

TEST_F(Guarded, OwedKeysAreClearedBeforeAnySyncKeyIsWrittenOrRead) {
    const std::string index = "[\"" + kAccount.text() + "\"]";
    put("sync-accounts", SecretBytes(index.begin(), index.end()));
    put("k-acct", SecretBytes(68, 1));
    put("minting-keys@" + kAccount.text(), SecretBytes(32, 1));
    put("device-binding-seed", SecretBytes(32, 5));
    put("auth-session", SecretBytes{1});
    owe(false, true);

    // The clearing runs first and the write second, so the new device key survives while the older
    // sync items go.
    ASSERT_TRUE(guarded.set(kDevItem, SecretBytes(32, 2)));
    EXPECT_FALSE(item("sync-accounts"));
    EXPECT_FALSE(item("k-acct"));
    EXPECT_FALSE(item("minting-keys@" + kAccount.text()));
    EXPECT_EQ(item(kDevItem), SecretBytes(32, 2));
    EXPECT_EQ(item("auth-session"), SecretBytes{1});
    EXPECT_FALSE(owed->read().keys);
    EXPECT_FALSE(owed->read().retired);

    put("sync-accounts", SecretBytes(index.begin(), index.end()));
    owe(false, true);
    // The index put back above lists the account, so this read first deletes the key written
    // earlier and then finds nothing.
    EXPECT_FALSE(guarded.get(kDevItem)->has_value());
    EXPECT_FALSE(item(kDevItem));
    // Unguarded items are read whatever the flags say.
    owe(true, true);
    EXPECT_EQ(**guarded.get("device-binding-seed"), SecretBytes(32, 5));
}

TEST_F(Guarded, AFailingClearingBlocksTheWriteAndStaysOwed) {
    put("k-dev", SecretBytes(32, 1));
    platform.keychain().fail_on(KeychainOp::Delete, "k-dev", "busy");

    // The failed deletion is reported to the caller and also recorded as owed, so it isn't
    // forgotten.
    auto failed = guarded.clear_keys(kAccount);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "keychain delete: busy");
    EXPECT_TRUE(owed->read().keys);

    auto blocked = guarded.set(kDevItem, SecretBytes(32, 2));
    ASSERT_FALSE(blocked);
    // Had the write gone through, the later clearing could have deleted a key that was still
    // wanted.
    EXPECT_FALSE(item(kDevItem));

    // The flag survives a restart; the next access finishes the clearing.
    auto reopened = Owed::beside(dir.path() / "quorvane.db");
    EXPECT_TRUE(reopened->read().keys);
    GuardedSecrets after(std::make_unique<Keyring>(platform, kService), reopened);
    platform.keychain().clear_failures();
    ASSERT_TRUE(after.set(kDevItem, SecretBytes(32, 2)));
    EXPECT_FALSE(item("k-dev"));
    EXPECT_FALSE(reopened->read().keys);
}

TEST_F(Guarded, KeySlotOperationsRunThroughTheGuard) {
    owe(false, true);
    const std::string index = "[\"" + kAccount.text() + "\"]";
    put("sync-accounts", SecretBytes(index.begin(), index.end()));
    put("k-acct@" + kAccount.text(), SecretBytes(68, 1));
    // The slot operation holds the slot lock; the guard's clearing must not
    // take it again.
    ASSERT_TRUE(store_device_key(guarded, kAccount, *DeviceKey::from_bytes(SecretBytes(32, 4))));
    // The old key went before the new one was stored, and store_device_key() put the account in
    // the index again, which lets the next clearing find it.
    EXPECT_FALSE(item("k-acct@" + kAccount.text()));
    EXPECT_EQ(item(kDevItem), SecretBytes(32, 4));
    EXPECT_TRUE(clear_sync_keys_held(guarded, std::nullopt));
    ASSERT_TRUE(guarded.clear_keys(std::nullopt));
    EXPECT_EQ(platform.keychain().size(), 0u);
}

}  // namespace
