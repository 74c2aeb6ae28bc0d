// Testing a typed recovery code against the account's keyset on the
// service fake's relay, noting a code saved, and the file a code is saved
// to.
#include "sync_client/recovery/code_keeping.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>

#include "auth/key_slots.hpp"
#include "relay_routes.hpp"
#include "settings_sync/account_digest.hpp"
#include "sync/candidate.hpp"
#include "sync/reminder.hpp"
#include "sync_client/devices/lock.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client::testing {
namespace {

namespace fs = std::filesystem;
namespace keyset = quorvane_sync::crypto::keyset;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

constexpr const char* kTestedDevice = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";

// One value repeated 32 times: repeatable between runs, and distinct for each number, so 7, 99 and
// 21 below give unrelated secrets.
std::array<std::uint8_t, 32> key_bytes(std::uint8_t value) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(value);
    return bytes;
}

// A code of another account's keyset: well formed, opens nothing here.
std::string foreign_code() {
    const auto other = *AccountId::parse("1F8FAD5B-D9CB-469F-A165-70867728950E");
    return keyset::Keyset::create(other, *quorvane_sync::Entropy32::make(key_bytes(99))).code.format();
}

class RecoveryCodeTest : public ClientTest {
protected:
    // Signed in, the engine installed, and the account's keyset on the
    // relay holding this device's wrap; both keys in the keychain.
    void seat_keyset() {
        // Tests that need a working code call this first. The steps build on each other: the
        // account id is read once the session is ready, the keyset is made for that id, and the
        // relay client is opened last.
        state->install_session_cell(notebook->session());
        ready_to_drive();
        account = *account_id(*state);
        auto created = keyset::Keyset::create(*account, *quorvane_sync::Entropy32::make(key_bytes(7)));
        const auto device_key = quorvane_sync::DeviceKey::of(key_bytes(21));
        // The same device key is wrapped here and stored in the keychain below, so the keychain's
        // key matches the wrap on the relay.
        created.keyset.add_device_wrap(created.account_key, *quorvane_sync::DeviceId::parse(kTestedDevice), device_key);
        ASSERT_TRUE(auth::store_account_key(state->keychain(), *account, created.account_key));
        ASSERT_TRUE(auth::store_device_key(state->keychain(), *account, device_key));
        auto client = relay::client_with_margin(*state, service.base(), 0);
        ASSERT_TRUE(client) << client.error().display();
        ASSERT_TRUE(client->put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
        // Kept as formatted text, the form in which a person would type it.
        code = created.code.format();
        write_file(beside(kConsentMarker), "agreed by the user\n");
        // The notebook is the signed-in account's backup.
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::enrol(conn, notebook->session()->get(),
                                                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        }));
    }
    // Uses the current session epoch unless the test passes another one to act out a session that
    // has moved.
    std::string test(const std::string& typed, std::optional<std::uint64_t> epoch = std::nullopt) {
        return recovery::test_code_with(three(), typed, epoch.value_or(state->session_epoch()));
    }
    std::string digest() const { return settings_sync::store::account_digest(account->text()); }

    // Empty until seat_keyset() or the test itself fills it; digest() reads through it and needs
    // that done first.
    std::optional<AccountId> account;
    std::string code;
};

TEST_F(RecoveryCodeTest, AWorkingCodeClearsTheUnsavedMarkAndRestartsTheReminder) {
    seat_keyset();
    ASSERT_TRUE(sync::candidate::mark_code_unsaved(notebook->path(), account->text()));
    // Anchored at 1 ms, so a restart at the present time is bound to give a larger anchor.
    ASSERT_TRUE(sync::reminder::start(notebook->path(), digest(), 1));

    EXPECT_EQ(test(code), "works");
    EXPECT_FALSE(sync::candidate::code_unsaved(notebook->path(), account->text()));
    const auto anchor = sync::reminder::read_all(notebook->path()).value().at(digest()).anchor_ms;
    ASSERT_TRUE(anchor);
    EXPECT_GT(*anchor, 1);
}

TEST_F(RecoveryCodeTest, EachOutcomeWordAndWhatItLeaves) {
    seat_keyset();
    ASSERT_TRUE(sync::candidate::mark_code_unsaved(notebook->path(), account->text()));
    std::string typo = code;
    // The last symbol becomes A, or B if it was A already, so the typed code always differs from
    // the real one and keeps its length.
    typo.back() = typo.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(test(typo), "typo");
    EXPECT_EQ(test("not a code"), "typo");
    // Spelled correctly, so it gets past the typo check and is turned down only because it doesn't
    // open this account's keyset.
    const std::string foreign = foreign_code();
    EXPECT_EQ(test(foreign), "doesNotOpen");
    // A moved epoch answers before anything is read.
    EXPECT_EQ(test(code, state->session_epoch() + 1), "failed");

    // The relay handles the fetch but its answer is lost, which must read as being offline and not
    // as a wrong code.
    service.relay().fault(quorvane::testing::RelayRoute::FetchKeyset,
                          quorvane::testing::RelayFault::of(quorvane::testing::RelayFault::Kind::ApplyThenDrop));
    EXPECT_EQ(test(code), "offline");
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), account->text())) << "only a working code clears it";

    // No code typed here reaches the log.
    std::string log;
    // Walks the whole log folder, so a code written to any file in it would be found.
    for (const auto& file : fs::recursive_directory_iterator(diag::installed()->folder()))
        if (file.is_regular_file()) log += read_file(file.path());
    for (const std::string& typed : {code, typo, foreign}) EXPECT_EQ(log.find(typed), std::string::npos) << "logged";
}

TEST_F(RecoveryCodeTest, WithoutConsentKeysOrAnEngineTheAnswerIsFailed) {
    // The preconditions are added one at a time: consent, then both keys. Each call gets one step
    // further and must still answer "failed" for what is lacking next.
    sign_in();
    account = *account_id(*state);
    EXPECT_EQ(test(foreign_code()), "failed") << "no consent";
    write_file(beside(kConsentMarker), "agreed by the user\n");
    EXPECT_EQ(test(foreign_code()), "failed") << "no keys";
    ASSERT_TRUE(auth::store_account_key(state->keychain(), *account, quorvane_sync::AccountKey::of(key_bytes(1))));
    ASSERT_TRUE(auth::store_device_key(state->keychain(), *account, quorvane_sync::DeviceKey::of(key_bytes(2))));
    EXPECT_EQ(test(foreign_code()), "failed") << "no engine";
}

// The device owner's answer, as scripted; the prompt's text is kept.
class ScriptedLock final : public LockCheck {
public:
    explicit ScriptedLock(LockOutcome outcome) : outcome_(outcome) {}
    LockOutcome confirm(LockPurpose, const std::string& reason, const std::atomic<bool>&) override {
        // Counts the calls, so a test can prove that the owner was not asked at all.
        ++asked;
        prompt = reason;
        return outcome_;
    }
    int asked = 0;
    std::string prompt;

private:
    LockOutcome outcome_;
};

// Makes a new code behind a scripted lock, using the seated keyset and the typed-code check of the
// base fixture.
class NewRecoveryCode : public RecoveryCodeTest {
protected:
    quorvane_support::Result<std::string, error::BridgeError> make(LockOutcome outcome = LockOutcome::Confirmed,
                                                                   std::optional<std::string> reason = {}) {
        ScriptedLock lock(outcome);
        // Declared after the lock, so the gate is destroyed before it.
        LockGate gate(lock, std::move(reason));
        auto made = recovery::regenerate_recovery(three(), gate);
        // The lock ends with this call, so its prompt is copied out for the test to read, after a
        // refusal as well.
        prompt = lock.prompt;
        return made;
    }
    static std::string answer(const error::BridgeError& error) { return error.serialize().dump(); }
    bool unsaved() { return sync::candidate::code_unsaved(notebook->path(), account->text()); }
    std::string prompt;
};

TEST_F(NewRecoveryCode, ReplacesTheCodeAtTheRelayAndLeavesItMarkedUnsaved) {
    seat_keyset();
    // A reason of 250 characters reaches the prompt as its first 200.
    auto made = make(LockOutcome::Confirmed, std::string(250, 'r'));
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(prompt, std::string(200, 'r'));
    EXPECT_NE(*made, code);
    // The new code starts out marked unsaved. Trying the old one leaves that mark alone; typing
    // the new one shows the person has it and clears the mark.
    EXPECT_TRUE(unsaved());
    EXPECT_EQ(test(code), "doesNotOpen") << "the old code no longer opens the account";
    EXPECT_EQ(test(*made), "works");
    EXPECT_FALSE(unsaved());
}

// The cases share one unsaved mark, and their order matters: it must still be clear after the
// cancelled and the refused attempt, and only the last attempt leaves it set.
TEST_F(NewRecoveryCode, RefusalsAndWhatTheyLeaveOfTheUnsavedMark) {
    // Nobody signed in: the lock is never asked.
    {
        ScriptedLock lock(LockOutcome::Confirmed);
        LockGate gate(lock, std::nullopt);
        auto made = recovery::regenerate_recovery(three(), gate);
        ASSERT_FALSE(made);
        EXPECT_EQ(answer(made.error()), R"({"kind":"pairing","message":"signedOut"})");
        EXPECT_EQ(lock.asked, 0);
    }
    seat_keyset();
    auto cancelled = make(LockOutcome::Cancelled);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(answer(cancelled.error()), R"({"kind":"lock","message":"cancelled"})");
    // With no reason given, the prompt falls back to this sentence.
    EXPECT_EQ(prompt, "confirm it's you before making a new recovery code");
    EXPECT_FALSE(unsaved()) << "nothing was marked before the owner confirmed";

    // A relay that refuses this session: no new code can have landed.
    service.relay().fault(quorvane::testing::RelayRoute::FetchKeyset, quorvane::testing::RelayFault::status_of(401));
    auto refused = make();
    ASSERT_FALSE(refused);
    EXPECT_EQ(answer(refused.error()), R"({"kind":"pairing","message":"signedOut"})");
    EXPECT_FALSE(unsaved()) << "the mark is back to what it was";

    // The relay out of reach: the put may have landed, so the mark stays.
    service.relay().fault(quorvane::testing::RelayRoute::FetchKeyset,
                          quorvane::testing::RelayFault::of(quorvane::testing::RelayFault::Kind::ApplyThenDrop));
    auto offline = make();
    ASSERT_FALSE(offline);
    EXPECT_EQ(answer(offline.error()), R"({"kind":"pairing","message":"unreachable"})");
    EXPECT_TRUE(unsaved());
    // The fault spent itself on the fetch inside make(), so this fetch gets through and shows that
    // the keyset was not replaced.
    EXPECT_EQ(test(code), "works") << "the old code still opens the account";
}

TEST(RecoveryCodeFile, ReplacesAWiderFileWithTheCodeAndALineFeedOwnerOnly) {
    quorvane::testing::TempFolder temp;
    const fs::path file = temp.path() / "Quorvane recovery code.txt";
    // Longer than the new content, so writing over it without cutting it short would leave old
    // text behind.
    write_file(file, "an older file, longer than the code that replaces it\n");
    // Set explicitly, since the mode of a newly written file depends on the umask. Readable by
    // everyone at first, the file must end up narrower.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(recovery::write_code_file(file, "QV1-CODE"));
    EXPECT_EQ(read_file(file), "QV1-CODE\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A single entry in the folder means that no temporary file was left beside the code.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1) << "no sibling left";
}

}  // namespace
}  // namespace quorvane::sync_client::testing
