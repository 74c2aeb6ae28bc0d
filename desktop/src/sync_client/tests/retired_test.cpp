// Retired identities filed from the journal into the keychain, left rows
// taken off the relay, the joiner's room check and proving the older key
// items.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <quorvane_sync/crypto.hpp>

#include "diag/log.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/tests/lent_relay.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client {
namespace {

using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using shell::headless::KeychainOp;
using testing::kOtherAccount;
using testing::kThisDevice;
using testing::kUser;
namespace wire = quorvane_sync::relay;

// This must parse as a device id, because list_rows dereferences the parsed value unchecked. It is
// also compared as text with what the keychain gives back.
const std::string kOldDevice = "7C8D9EAF-B0C1-42D3-94E5-F60718293A4B";

// A key store that runs a hook once, just before its first write: another
// flow acting while file_retired is between its read and its clear.
struct WriteHook final : auth::SecretStore {
    // Borrowed: the wrapped store belongs to another account state, which has to outlive this one.
    auth::SecretStore* inner;
    std::function<void()> before_write;
    explicit WriteHook(auth::SecretStore& s) : inner(&s) {}
    auth::AuthResult<std::optional<auth::SecretBytes>> get(std::string_view item) override { return inner->get(item); }
    auth::AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) override {
        // The exchange empties the member before the hook runs, so the hook fires once, and a
        // write made from inside it would go straight through instead of calling it again.
        if (auto hook = std::exchange(before_write, nullptr)) hook();
        return inner->set(item, value);
    }
    auth::AuthResult<void> remove(std::string_view item) override { return inner->remove(item); }
};

// Adds a fake relay to the signed-in fixture. Members are built in the order they are declared,
// and that order matters: the relay takes its time from the clock, and account_relay is the relay
// as kUser's account meets it.
class Retiring : public testing::SignedIn {
protected:
    ManualClock clock{0};
    FakeRelay relay{clock.source()};
    quorvane::testing::FakeAccountRelay account_relay = relay.account(kUser);

    // Sets both parts each time, so a later call that leaves `keys` at its default also clears the
    // keys an earlier one left owing.
    void owe(std::optional<auth::Retired> retired, bool keys = false) {
        ASSERT_TRUE(owed->update([&](auth::OwedParts& p) {
            p.retired = std::move(retired);
            p.keys = keys;
        }));
    }
    std::optional<auth::Retired> journal_retired() { return owed->read().retired; }
    // Answers nullopt both when nothing is filed and when the read fails; in the second case the
    // EXPECT has already failed the test.
    std::optional<std::string> filed_device() {
        auto got = auth::retired_device(slots(), account);
        EXPECT_TRUE(got);
        return got && *got ? std::optional((*got)->text()) : std::nullopt;
    }
    std::vector<std::string> listed() {
        auto rows = auth::left_rows(slots(), account);
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<std::string>{};
    }
    // Needs an installed log, so tests that call this run ensure_log first.
    static std::string log_text() {
        std::ifstream in(diag::installed()->folder() / "diagnostic.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The installed log is shared by the whole process. The folder is static so that it outlives
    // the test that made it, and a log already installed is kept.
    static void ensure_log() {
        static quorvane::testing::TempFolder folder;
        if (!diag::installed()) diag::install(diag::Log::start(folder.path() / "logs", std::nullopt, {}));
    }
    // Goes through retire_identity instead of writing the list item by hand, so the rows are
    // stored in the form the code under test reads. The holder must be a valid account id.
    void list_rows(const std::vector<std::string>& handles, const std::string& holder = kUser) {
        for (const auto& h : handles)
            ASSERT_TRUE(auth::retire_identity(slots(), *auth::AccountId::parse(holder),
                                              *auth::DeviceId::parse(kOldDevice), h));
    }
};

TEST_F(Retiring, a_retired_identity_is_filed_once_and_cleared) {
    const auth::Retired record{kUser, kOldDevice, std::string("row-old")};
    ASSERT_TRUE(file_retired(*state, std::nullopt));  // nothing recorded

    // While keys are still owed, filing waits: the call succeeds, the record stays in the journal
    // and the keychain gets nothing.
    owe(record, /*keys=*/true);
    ASSERT_TRUE(file_retired(*state, std::nullopt));
    EXPECT_EQ(journal_retired(), record);
    EXPECT_EQ(filed_device(), std::nullopt);

    // Keys are no longer owed here. What holds the record back now is the account passed in, which
    // is not the one the record names.
    owe(record);
    ASSERT_TRUE(file_retired(*state, kOtherAccount));
    EXPECT_EQ(journal_retired(), record);
    EXPECT_EQ(filed_device(), std::nullopt);

    // With the keychain write refused, the journal has the only copy of the record, so it must not
    // be cleared. The same call succeeds below once the keychain answers.
    keychain().fail_on(KeychainOp::Set, "retired-device@" + kUser, "the keychain is locked");
    auto refused = file_retired(*state, kUser);
    ASSERT_FALSE(refused);
    EXPECT_EQ(journal_retired(), record);
    keychain().clear_failures();

    ASSERT_TRUE(file_retired(*state, kUser));
    EXPECT_EQ(journal_retired(), std::nullopt);
    EXPECT_EQ(filed_device(), kOldDevice);
    EXPECT_EQ(listed(), (std::vector<std::string>{"row-old"}));
    // A re-run finds nothing to file.
    ASSERT_TRUE(file_retired(*state, kUser));
    EXPECT_EQ(listed(), (std::vector<std::string>{"row-old"}));
}

// A device id that does not parse could not be filed on a later run either, so the record is
// dropped with a success and nothing reaches the keychain.
TEST_F(Retiring, an_unparsable_record_is_cleared_unfiled) {
    owe(auth::Retired{kUser, "not-a-device", std::nullopt});
    ASSERT_TRUE(file_retired(*state, std::nullopt));
    EXPECT_EQ(journal_retired(), std::nullopt);
    EXPECT_EQ(filed_device(), std::nullopt);
    EXPECT_TRUE(listed().empty());
}

TEST_F(Retiring, a_record_written_between_the_read_and_the_clear_stays) {
    // A second account state over the same journal and keychain, whose
    // first keychain write lands a newer record.
    auto hook = std::make_unique<WriteHook>(state->keychain());
    const auth::Retired newer{kUser, kThisDevice, std::nullopt};
    // Runs at the first keychain write, when file_retired has already read the kOldDevice record,
    // so the journal changes under it before it clears.
    hook->before_write = [&] { ASSERT_TRUE(owed->update([&](auth::OwedParts& p) { p.retired = newer; })); };
    // This state shares the journal with the fixture and reaches the same keychain through the
    // hook, so the fixture's helpers see what it does.
    auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, fake.clock(), budgets),
                              std::move(hook), owed};
    auth::AuthState other(std::move(sources));

    owe(auth::Retired{kUser, kOldDevice, std::nullopt});
    ASSERT_TRUE(file_retired(other, std::nullopt));
    // The clear has to spare a record that differs from the one read. The older identity is filed
    // and the newer one waits for the next run; clearing blindly would lose it.
    EXPECT_EQ(journal_retired(), newer);
    EXPECT_EQ(filed_device(), kOldDevice);
}

TEST_F(Retiring, left_rows_stop_at_the_first_unreachable_relay) {
    list_rows({"row-a", "row-b", "row-c"});
    list_rows({"row-theirs"}, kOtherAccount);
    testing::RefusingRemoval relay_view(account_relay);
    // A transport error means the relay is out of reach, so the walk ends there: row-a is removed
    // and unlisted, row-b is asked and fails, and row-c is never asked. The last two stay listed
    // for another walk.
    relay_view.refuse("row-b", wire::RelayError::transport("connection refused"));
    remove_left_rows(relay_view, slots(), kUser, std::nullopt);
    EXPECT_EQ(relay_view.asked(), (std::vector<std::string>{"row-a", "row-b"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"row-b", "row-c"}));

    testing::RefusingRemoval refusing(account_relay);
    // Unavailable is an answer from the relay, so it costs one row and not the walk: row-b stays
    // listed, while row-c is still asked and dropped.
    refusing.refuse("row-b", wire::RelayError::of(wire::RelayError::Kind::Unavailable));
    remove_left_rows(refusing, slots(), kUser, std::nullopt);
    EXPECT_EQ(refusing.asked(), (std::vector<std::string>{"row-b", "row-c"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"row-b"}));

    // The row to keep leaves the list unasked; another account's rows stay.
    testing::RefusingRemoval keeping(account_relay);
    remove_left_rows(keeping, slots(), kUser, std::string("row-b"));
    EXPECT_TRUE(keeping.asked().empty());
    EXPECT_TRUE(listed().empty());
    auto theirs = auth::left_rows(slots(), *auth::AccountId::parse(kOtherAccount));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(*theirs, (std::vector<std::string>{"row-theirs"}));
}

TEST_F(Retiring, a_row_the_list_cannot_drop_stays_listed_and_the_walk_goes_on) {
    ensure_log();
    list_rows({"row-a", "row-b"});
    // The relay removes both rows and the refused write is the one that shortens the list. Both
    // handles therefore stay for a later walk, and the failure on row-a does not keep row-b from
    // being tried.
    keychain().fail_on(KeychainOp::Set, "left-rows@" + kUser, "the keychain is locked");
    testing::RefusingRemoval relay_view(account_relay);
    remove_left_rows(relay_view, slots(), kUser, std::nullopt);
    keychain().clear_failures();
    EXPECT_EQ(relay_view.asked(), (std::vector<std::string>{"row-a", "row-b"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"row-a", "row-b"}));
    EXPECT_NE(log_text().find("device_row_stays_on_list_for_now"), std::string::npos);
}

TEST_F(Retiring, taking_off_keeps_this_devices_row_and_only_for_the_signed_in_account) {
    install_identity(std::string("row-this"));
    list_rows({"row-this", "row-gone"});
    testing::RefusingRemoval relay_view(account_relay);
    // The account passed is not the signed-in one, so nothing happens. The asked list checked
    // further down covers both calls and holds just row-gone, so this one asked for no removal.
    taking_off_left_rows(*state, kOtherAccount, *notebook, relay_view);
    EXPECT_EQ(listed().size(), 2u);
    taking_off_left_rows(*state, kUser, *notebook, relay_view);
    EXPECT_EQ(relay_view.asked(), (std::vector<std::string>{"row-gone"}));
    EXPECT_TRUE(listed().empty());
}

// Lends the relay directly and counts the loans, which shows whether the room check got as far as
// taking off left rows. The counter is mutable because the lending method is const.
struct LendingSteps final : relay::StepRelay {
    const wire::SyncRelay* relay;
    mutable int lent = 0;
    explicit LendingSteps(const wire::SyncRelay& r) : relay(&r) {}
    void removing_left_rows(auth::AuthState&, const relay::RelayStep& step) const override {
        ++lent;
        step(*relay);
    }
};

TEST_F(Retiring, a_joiner_meets_a_full_list_only_after_the_left_rows_went) {
    // Two rows fill the list. The two registrations below reach the limit, and taking off the left
    // one brings the count to 1, so the first check finds room.
    relay.set_limits(kUser, quorvane::testing::RelayLimits{.device_limit = 2});
    const std::string kept = account_relay.register_device(std::vector<std::uint8_t>(289, 1))->value;
    const std::string left = account_relay.register_device(std::vector<std::uint8_t>(289, 2))->value;
    list_rows({left});
    LendingSteps steps(account_relay);
    EXPECT_FALSE(full_for_a_joiner(*state, *notebook, kUser, account_relay, steps));
    EXPECT_EQ(steps.lent, 1);
    EXPECT_EQ(relay.device_rows(kUser).size(), 1u);
    EXPECT_TRUE(listed().empty());

    // Back to two rows of two, and this time no left row can be taken off, so the joiner really
    // does meet a full list.
    ASSERT_TRUE(account_relay.register_device(std::vector<std::uint8_t>(289, 3)));
    EXPECT_TRUE(full_for_a_joiner(*state, *notebook, kUser, account_relay, steps));
    (void)kept;

    // With an identity installed this device is no joiner: the answer is false and the relay's
    // call count does not move, although both places are still taken.
    install_identity(std::nullopt);
    const auto before = relay.calls(kUser);
    EXPECT_FALSE(full_for_a_joiner(*state, *notebook, kUser, account_relay, steps));
    EXPECT_EQ(relay.calls(kUser), before);
    EXPECT_EQ(steps.lent, 2);
}

// Starts each test with the same two keys under both their per-account and older names, so what
// the relay's keyset holds decides whether the older items may go.
class OldNames : public Retiring {
protected:
    // The fills differ, 4 here and 5 for the account key, so one key cannot pass for the other;
    // the last test uses 6 for a key this device does not hold.
    const auth::DeviceKey device_key = *auth::DeviceKey::from_bytes(std::vector<std::uint8_t>(32, 4));
    const auth::AccountKey account_key = *auth::AccountKey::from_bytes(std::vector<std::uint8_t>(32, 5));

    void SetUp() override {
        Retiring::SetUp();
        install_identity(std::nullopt);
        // The keys under their per-account names and the older ones.
        ASSERT_TRUE(auth::store_device_key(slots(), account, device_key));
        ASSERT_TRUE(auth::store_account_key(slots(), account, account_key));
        // The older account item is the account id's text followed by the raw key bytes, so it
        // says whose key it is. The older device item is the bare key.
        auth::SecretBytes legacy_account(kUser.begin(), kUser.end());
        legacy_account.insert(legacy_account.end(), account_key.bytes().begin(), account_key.bytes().end());
        ASSERT_TRUE(slots().set("k-dev", std::vector<std::uint8_t>(device_key.bytes().begin(), device_key.bytes().end())));
        ASSERT_TRUE(slots().set("k-acct", legacy_account));
    }
    // The account keyset at the relay, wrapping `key` for this device.
    void put_keyset(const auth::AccountKey& key) {
        namespace keyset = quorvane_sync::crypto::keyset;
        std::array<std::uint8_t, 32> entropy{};
        // Fixed bytes running from 1 to 32 in place of random ones, so each run creates the keyset
        // from the same entropy.
        for (std::size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<std::uint8_t>(i + 1);
        auto created = keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(entropy));
        // The wrap is made with the stored device key whatever `key` is, so a test can put up a
        // keyset this device opens but finds a different account key inside.
        created.keyset.add_device_wrap(key, *auth::DeviceId::parse(kThisDevice), device_key);
        ASSERT_TRUE(account_relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
    }
    bool legacy_held() { return *auth::legacy_held(slots()); }
};

TEST_F(OldNames, keys_that_open_the_relays_keyset_retire_the_older_items) {
    put_keyset(account_key);
    ASSERT_TRUE(legacy_held());
    // The device key opens its wrap and the account key inside equals the stored one. That proves
    // the per-account items are enough, so the older ones can be deleted.
    prove_old_names(account_relay, slots(), *notebook, kUser);
    EXPECT_FALSE(legacy_held());
}

TEST_F(OldNames, older_items_the_keychain_will_not_delete_stay_and_are_logged) {
    ensure_log();
    put_keyset(account_key);
    // prove_old_names returns nothing, so a refused delete shows in two places: the older items
    // are still held, and the log has a line.
    keychain().fail_on(KeychainOp::Delete, "k-dev", "the keychain is locked");
    prove_old_names(account_relay, slots(), *notebook, kUser);
    keychain().clear_failures();
    EXPECT_TRUE(legacy_held());
    EXPECT_NE(log_text().find("old_key_items_stay_for_now"), std::string::npos);
}

TEST_F(OldNames, anything_short_of_proof_changes_nothing_and_logs_nothing) {
    ensure_log();
    // Other tests in this process may have written to the same log, so the check compares it with
    // this snapshot instead of expecting it to be empty.
    const std::string before = log_text();
    prove_old_names(account_relay, slots(), *notebook, kUser);  // no keyset
    // The keyset opens, but its account key is filled with 6 where the stored one has 5. Deleting
    // the older items on the strength of a wrap that merely opens would be too early.
    put_keyset(*auth::AccountKey::from_bytes(std::vector<std::uint8_t>(32, 6)));
    prove_old_names(account_relay, slots(), *notebook, kUser);  // another key inside
    EXPECT_TRUE(legacy_held());
    EXPECT_EQ(log_text(), before);
}

TEST(LeavingRefusal, is_busy_with_its_message) {
    EXPECT_EQ(leaving().kind(), "busy");
    EXPECT_EQ(leaving().text(), "this device is signing out or being emptied");
}

}  // namespace
}  // namespace quorvane::sync_client
