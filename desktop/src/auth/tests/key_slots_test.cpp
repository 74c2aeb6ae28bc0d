/*
 * Tests how sync keys are laid out in the keychain: one item per account for each kind of key, and
 * an index, "sync-accounts", that lists the accounts holding slots. Clearing relies on that index
 * to find the items, so it is written with the first key and removed last. The functions under
 * test work on any SecretStore; here that is a Keyring over a headless platform. Tests call them
 * through store and read the raw items with item(), so both the returned values and the stored
 * bytes are checked.
 */
#include "auth/key_slots.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "auth/keyring.hpp"
#include "diag/log.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using namespace quorvane::auth;
using quorvane::shell::headless::HeadlessPlatform;
using quorvane::shell::headless::KeychainOp;

const AccountId kKeySlotsAccount = *AccountId::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
const AccountId kOther = *AccountId::parse("11111111-2222-4333-8444-555555555555");
const std::string kKeySlotsService = "app.quorvane.desktop";

SecretBytes bytes_of(std::string_view text) {
    return SecretBytes(text.begin(), text.end());
}
SecretBytes filled(std::size_t n, std::uint8_t v) {
    return SecretBytes(n, v);
}
DeviceKey device_key(std::uint8_t v) {
    return *DeviceKey::from_bytes(filled(32, v));
}
AccountKey account_key(std::uint8_t v) {
    return *AccountKey::from_bytes(filled(32, v));
}
// Builds the stored form of an account key: the 36 characters of the id, then 32 key bytes, 68 in
// all. resize() fills only the part after the id with v.
SecretBytes account_value(const AccountId& id, std::uint8_t v) {
    SecretBytes out = bytes_of(id.text());
    out.resize(68, v);
    return out;
}

class KeySlots : public ::testing::Test {
protected:
    HeadlessPlatform platform;
    Keyring store{platform, kKeySlotsService};

    std::optional<SecretBytes> item(const std::string& name) {
        return platform.keychain().peek(kKeySlotsService, name);
    }
    void put(const std::string& name, const SecretBytes& value) {
        ASSERT_TRUE(store.set(name, value));
    }
    // An absent index reads as empty text here, which differs from a stored empty list, "[]".
    std::string index() {
        auto v = item("sync-accounts");
        return v ? std::string(v->begin(), v->end()) : "";
    }
};

TEST_F(KeySlots, DeviceAndAccountKeysAndTheIndex) {
    ASSERT_TRUE(store_device_key(store, kKeySlotsAccount, device_key(1)));
    ASSERT_TRUE(store_device_key(store, kKeySlotsAccount, device_key(2)));
    // Two stores for one account leave a single index entry, while the second key replaces the
    // first.
    EXPECT_EQ(index(), "[\"" + kKeySlotsAccount.text() + "\"]");
    EXPECT_EQ(item("k-dev@" + kKeySlotsAccount.text()), filled(32, 2));
    EXPECT_EQ((*load_device_key(store, kKeySlotsAccount))->bytes()[0], 2);
    // A missing key is a success holding an empty optional; errors are kept for items that are
    // there but damaged.
    EXPECT_FALSE(load_device_key(store, kOther)->has_value());

    ASSERT_TRUE(store_account_key(store, kKeySlotsAccount, account_key(7)));
    EXPECT_EQ(item("k-acct@" + kKeySlotsAccount.text()), account_value(kKeySlotsAccount, 7));
    // The last of the 32 key bytes, which shows that the id in front was stripped on loading.
    EXPECT_EQ((*load_account_key(store, kKeySlotsAccount))->bytes()[31], 7);

    ASSERT_TRUE(delete_device_key(store, kKeySlotsAccount));
    ASSERT_TRUE(delete_device_key(store, kKeySlotsAccount));  // absent counts as done
}

// Each case plants one bad item, runs the call that meets it and compares the message. The writing
// calls are included, since they have to read the kept keys first and must not replace what they
// can't read.
TEST_F(KeySlots, DamagedItemsAreRefusedWithTheirMessages) {
    struct Case {
        std::string item;
        SecretBytes value;
        std::function<std::string(SecretStore&)> read;
        std::string message;
    };
    // A generic lambda, because the calls return results of different types and only success or
    // the error text matters here.
    auto text_of = [](auto result) { return result ? std::string("ok") : result.error().text(); };
    const std::vector<Case> cases = {
        {"k-acct@" + kKeySlotsAccount.text(), account_value(kOther, 1),
         [&](SecretStore& s) { return text_of(load_account_key(s, kKeySlotsAccount)); },
         "a key slot holds another account's key"},
        {"k-acct@" + kKeySlotsAccount.text(), filled(67, 1),
         [&](SecretStore& s) { return text_of(load_account_key(s, kKeySlotsAccount)); },
         "stored K_acct is not 68 bytes"},
        {"k-dev@" + kKeySlotsAccount.text(), filled(31, 1),
         [&](SecretStore& s) { return text_of(load_device_key(s, kKeySlotsAccount)); },
         "stored K_dev is not 32 bytes"},
        {"k-dev", filled(33, 1), [&](SecretStore& s) { return text_of(load_legacy_device_key(s)); },
         "stored K_dev is not 32 bytes"},
        {"sync-accounts", bytes_of("{\"not\":\"a list\"}"),
         [&](SecretStore& s) { return text_of(slot_accounts(s)); },
         "the list of key slots can't be read"},
        {"sync-accounts", bytes_of("[1]"),
         [&](SecretStore& s) { return text_of(slot_accounts(s)); },
         "the list of key slots can't be read"},
        {"minting-keys@" + kKeySlotsAccount.text(), filled(33, 1),
         [&](SecretStore& s) { return text_of(minting_keys(s, kKeySlotsAccount)); },
         "the keys a mint kept can't be read"},
        {"minting-keys@" + kKeySlotsAccount.text(), filled(33, 1),
         [&](SecretStore& s) { return text_of(keep_minting_key(s, kKeySlotsAccount, device_key(1))); },
         "the keys a mint kept can't be read"},
        {"minting-keys@" + kKeySlotsAccount.text(), filled(33, 1),
         [&](SecretStore& s) { return text_of(take_back_minting_key(s, kKeySlotsAccount, device_key(1))); },
         "the keys a mint kept can't be read"},
        {"left-rows@" + kKeySlotsAccount.text(), bytes_of("[{\"account\":\"x\"}]"),
         [&](SecretStore& s) { return text_of(left_rows(s, kKeySlotsAccount)); },
         "the kept device rows can't be read"},
    };
    for (const auto& c : cases) {
        // Every case gets its own keychain, so a bad item from one can't affect the next.
        HeadlessPlatform fresh;
        Keyring s(fresh, kKeySlotsService);
        ASSERT_TRUE(s.set(c.item, c.value));
        EXPECT_EQ(c.read(s), c.message) << c.item;
        // Refusing must not repair, shorten or delete the item: the bytes stay available.
        EXPECT_EQ(fresh.keychain().peek(kKeySlotsService, c.item), c.value) << "left as it was: " << c.item;
    }
}

// Reading a damaged index is an error, but storing a key starts a new list with this account
// instead of failing. Accounts named in the damaged text are not recovered.
TEST_F(KeySlots, ADamagedIndexIsReplacedWhenAnAccountIsAdded) {
    put("sync-accounts", bytes_of("not json"));
    ASSERT_TRUE(store_account_key(store, kKeySlotsAccount, account_key(1)));
    EXPECT_EQ(index(), "[\"" + kKeySlotsAccount.text() + "\"]");
}

TEST_F(KeySlots, MintingKeysAreKeptAndTakenBack) {
    ASSERT_TRUE(keep_minting_key(store, kKeySlotsAccount, device_key(5)));
    ASSERT_TRUE(keep_minting_key(store, kKeySlotsAccount, device_key(5)));
    // Keys are appended at 32 bytes each with no check for repeats, so keeping the same key twice
    // gives 64.
    EXPECT_EQ(item("minting-keys@" + kKeySlotsAccount.text())->size(), 64u);
    ASSERT_TRUE(keep_minting_key(store, kKeySlotsAccount, device_key(6)));
    // Taking a key back removes every copy: 5, 5, 6 is 96 bytes, and without the fives 32 are
    // left.
    ASSERT_TRUE(take_back_minting_key(store, kKeySlotsAccount, device_key(5)));
    auto left = minting_keys(store, kKeySlotsAccount);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].bytes()[0], 6);
    ASSERT_TRUE(take_back_minting_key(store, kKeySlotsAccount, device_key(6)));
    // Taking the last key deletes the item rather than leaving an empty one, and the calls below
    // show that an absent item reads as no keys and can be dropped again.
    EXPECT_FALSE(item("minting-keys@" + kKeySlotsAccount.text()));
    EXPECT_TRUE(minting_keys(store, kKeySlotsAccount)->empty());
    EXPECT_TRUE(take_back_minting_key(store, kKeySlotsAccount, device_key(6)));
    EXPECT_TRUE(drop_minting_keys(store, kKeySlotsAccount));

    // Storing the device key ends the mint and forgets a retired id.
    ASSERT_TRUE(keep_minting_key(store, kKeySlotsAccount, device_key(5)));
    ASSERT_TRUE(retire_identity(store, kKeySlotsAccount, *DeviceId::parse(kOther.text()), std::nullopt));
    // This one call has to clear both leftovers: the mint's kept keys and the retired device id
    // set up just above.
    ASSERT_TRUE(store_device_key(store, kKeySlotsAccount, device_key(1)));
    EXPECT_FALSE(item("minting-keys@" + kKeySlotsAccount.text()));
    EXPECT_FALSE(item("retired-device@" + kKeySlotsAccount.text()));
}

TEST_F(KeySlots, RetiredIdentitiesAndLeftRows) {
    const DeviceId device = *DeviceId::parse(kOther.text());
    ASSERT_TRUE(retire_identity(store, kKeySlotsAccount, device, std::string()));
    EXPECT_EQ((*retired_device(store, kKeySlotsAccount))->text(), device.text());
    EXPECT_FALSE(item("left-rows@" + kKeySlotsAccount.text()));

    ASSERT_TRUE(retire_identity(store, kKeySlotsAccount, device, std::string("row-1")));
    ASSERT_TRUE(retire_identity(store, kKeySlotsAccount, device, std::string("row-1")));
    ASSERT_TRUE(retire_identity(store, kKeySlotsAccount, device, std::string("row-2")));
    // Rows keep the order they were added in and a repeated row is listed once, unlike minting
    // keys, which are kept twice.
    EXPECT_EQ(*left_rows(store, kKeySlotsAccount), (std::vector<std::string>{"row-1", "row-2"}));
    const auto before = item("left-rows@" + kKeySlotsAccount.text());
    ASSERT_TRUE(drop_left_row(store, kKeySlotsAccount, "not-listed"));
    // Dropping a row that isn't listed succeeds and leaves the stored bytes untouched.
    EXPECT_EQ(item("left-rows@" + kKeySlotsAccount.text()), before);
    ASSERT_TRUE(drop_left_row(store, kKeySlotsAccount, "row-1"));
    ASSERT_TRUE(drop_left_row(store, kKeySlotsAccount, "row-2"));
    EXPECT_FALSE(item("left-rows@" + kKeySlotsAccount.text()));
    EXPECT_TRUE(left_rows(store, kKeySlotsAccount)->empty());

    put("retired-device@" + kKeySlotsAccount.text(), bytes_of("not a device id"));
    // A retired id that doesn't parse counts as none, where a damaged row list is an error.
    auto none = retired_device(store, kKeySlotsAccount);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_TRUE(drop_retired(store, kKeySlotsAccount));
    EXPECT_TRUE(drop_retired(store, kKeySlotsAccount));
}

// Migration copies the items without an account in their name into the account's slots; settling
// later deletes the originals. The log matters because a conflict between two device keys is
// reported there and not as an error.
TEST_F(KeySlots, LegacyItemsMigrateAndSettle) {
    // The installed log outlives this test, so its folder is static and stays until the program
    // ends.
    static quorvane::testing::TempFolder log_folder;
    if (!quorvane::diag::installed())
        quorvane::diag::install(
            quorvane::diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));

    put("k-acct", filled(67, 1));
    // At 67 bytes the value is no valid account key. Migration still succeeds but stores nothing,
    // which the missing index shows.
    ASSERT_TRUE(migrate_legacy(store, kKeySlotsAccount));
    EXPECT_FALSE(item("sync-accounts"));

    put("k-acct", account_value(kKeySlotsAccount, 3));
    put("k-dev", filled(32, 4));
    put("k-dev@" + kKeySlotsAccount.text(), filled(32, 9));  // already holds another key
    ASSERT_TRUE(legacy_held(store));
    ASSERT_TRUE(migrate_legacy(store, kKeySlotsAccount));
    // The slot already held a different key, and it wins: migration doesn't overwrite 9 with the 4
    // from "k-dev".
    EXPECT_EQ(item("k-dev@" + kKeySlotsAccount.text()), filled(32, 9));
    EXPECT_EQ(item("k-acct@" + kKeySlotsAccount.text()), account_value(kKeySlotsAccount, 3));
    // The folder is taken from the installed log, since another test may have installed one before
    // this.
    std::ifstream in(quorvane::diag::installed()->folder() / "diagnostic.log");
    std::stringstream log;
    log << in.rdbuf();
    const std::string text = log.str();
    const auto at = text.find("key_slot_differs");
    EXPECT_NE(at, std::string::npos);
    // The search goes on one character past the first match, so the conflict must have been logged
    // exactly once.
    EXPECT_EQ(text.find("key_slot_differs", at + 1), std::string::npos);

    // A device key that differs from "k-dev" keeps it; "k-acct" still goes.
    ASSERT_TRUE(settle_legacy(store, kKeySlotsAccount, device_key(9)));
    EXPECT_TRUE(item("k-dev"));
    EXPECT_FALSE(item("k-acct"));
    ASSERT_TRUE(settle_legacy(store, kKeySlotsAccount, device_key(4)));
    EXPECT_FALSE(item("k-dev"));
    EXPECT_FALSE(*legacy_held(store));
}

// One deletion is made to fail in the middle, to show that the others are still tried and the
// first error is what the caller gets.
TEST_F(KeySlots, ForgetAccountTriesEveryItemAndKeepsTheIndexOnFailure) {
    ASSERT_TRUE(store_device_key(store, kKeySlotsAccount, device_key(1)));
    ASSERT_TRUE(store_account_key(store, kKeySlotsAccount, account_key(2)));
    ASSERT_TRUE(keep_minting_key(store, kKeySlotsAccount, device_key(3)));
    // The older item counts as this account's because its value begins with the account's id.
    put("k-acct", account_value(kKeySlotsAccount, 2));
    platform.keychain().fail_on(KeychainOp::Delete, "k-dev@" + kKeySlotsAccount.text(), "busy");

    auto failed = forget_account(store, kKeySlotsAccount);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "keychain delete: busy");
    EXPECT_FALSE(item("k-acct@" + kKeySlotsAccount.text()));
    EXPECT_FALSE(item("minting-keys@" + kKeySlotsAccount.text()));
    EXPECT_FALSE(item("k-acct"));
    EXPECT_TRUE(item("k-dev@" + kKeySlotsAccount.text()));
    // The index still names the account while one of its items remains, so a later clearing can
    // find that item. It goes once the second attempt succeeds.
    EXPECT_EQ(index(), "[\"" + kKeySlotsAccount.text() + "\"]");

    platform.keychain().clear_failures();
    ASSERT_TRUE(forget_account(store, kKeySlotsAccount));
    EXPECT_FALSE(item("sync-accounts"));
    EXPECT_EQ(platform.keychain().size(), 0u);
}

TEST_F(KeySlots, ClearSyncKeysHeldSkipsEntriesThatAreNoAccount) {
    ASSERT_TRUE(store_device_key(store, kKeySlotsAccount, device_key(1)));
    // "garbage" is not an account id. It must be passed over without stopping the clearing of the
    // real entry before it.
    put("sync-accounts", bytes_of("[\"" + kKeySlotsAccount.text() + "\",\"garbage\"]"));
    put("k-dev@" + kOther.text(), filled(32, 1));
    put("k-dev", filled(32, 1));
    put("auth-session", filled(3, 1));
    // kOther is not in the index, so its key is found only because the account is passed in here.
    ASSERT_TRUE(clear_sync_keys_held(store, kOther));
    // The one item left is the session, which is not a sync key.
    EXPECT_EQ(platform.keychain().size(), 1u);
    EXPECT_TRUE(item("auth-session"));

    // A damaged index is deleted, but the run still reports it.
    put("sync-accounts", bytes_of("{}"));
    auto damaged = clear_sync_keys_held(store, std::nullopt);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().text(), "the list of key slots can't be read");
    EXPECT_FALSE(item("sync-accounts"));
    // The damaged index is gone after the failed run, so running again has nothing to report and
    // succeeds.
    EXPECT_TRUE(clear_sync_keys_held(store, std::nullopt));
}

}  // namespace
