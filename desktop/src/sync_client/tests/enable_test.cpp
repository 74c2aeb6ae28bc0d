// Turning sync on against the service fake's relay: the first device of an
// account mints it and gets its recovery code once; a second device with a
// keychain of its own must be paired in; a mint that loses the race to
// create the keyset rejoins; a sign-out met during the enrolment; the
// refusals before an enrolment.
#include "sync_client/enable.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include <quorvane_sync/crypto/keyset.hpp>
#include <quorvane_sync/store/machine.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/turn_on.hpp"

namespace quorvane::sync_client::testing {
namespace {

// A keychain that runs a step the first time an item whose name starts with
// `prefix` is read, before the read.
class ReadHookStore final : public auth::SecretStore {
public:
    ReadHookStore(std::unique_ptr<auth::SecretStore> inner, std::string prefix)
        : inner_(std::move(inner)), prefix_(std::move(prefix)) {}

    // Left empty, the store only passes calls through. A test can therefore sign a device in first
    // and set the step afterwards, so reads made during sign-in don't use it up.
    std::function<void()> on_read;

    auth::AuthResult<std::optional<auth::SecretBytes>> get(std::string_view item) override {
        // The exchange empties `on_read` before the step runs. A matching read made by the step
        // itself then goes straight to the inner store instead of calling the step again, and
        // later reads find nothing to run.
        if (on_read && item.starts_with(prefix_)) std::exchange(on_read, {})();
        return inner_->get(item);
    }
    auth::AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) override {
        return inner_->set(item, value);
    }
    auth::AuthResult<void> remove(std::string_view item) override { return inner_->remove(item); }

private:
    std::unique_ptr<auth::SecretStore> inner_;
    std::string prefix_;
};

// Fills 32 bytes counting up from seed * 5, wrapping past 255: seed 1 gives 5 to 36, seed 2 gives
// 10 to 41. Different small seeds give different but repeatable key material.
std::array<std::uint8_t, 32> enable_bytes(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 5 + i);
    return bytes;
}

class EnableTest : public ClientTest {
protected:
    // Another device of the same account: its own folder, notebook and keychain.
    struct Device {
        // Members are destroyed in reverse order, so the folder, declared first, outlives the
        // notebook and auth state that keep files in it.
        quorvane::testing::TempFolder dir;
        shell::headless::HeadlessPlatform platform;
        std::shared_ptr<state::NotebookState> notebook;
        std::shared_ptr<auth::AuthState> auth;
        std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    };

    // The session cell goes in before the sign-in, as in `bring_up`. Consent is granted per
    // notebook path, and without it a turn-on stops at "needsConsent", so a test that opens
    // another notebook must grant it again.
    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sign_in();
        ASSERT_TRUE(sync::consent::grant(notebook->path()));
    }
    // The keychain is built on the device's own platform, so two devices share no keys even though
    // both use the same service base.
    std::unique_ptr<auth::SecretStore> keyring_of(Device& device) {
        return std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(device.platform, service.base()));
    }
    // Opens, signs in and grants consent for a second device, the counterpart of `SetUp` for the
    // fixture's own. A null `store` means the device's plain keychain; a test passes its own to
    // watch or interrupt reads.
    void bring_up(Device& device, std::unique_ptr<auth::SecretStore> store = nullptr) {
        auto opened = state::NotebookState::open(device.dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        device.notebook = std::move(*opened);
        // The service and clock are shared with the fixture's device, while the keychain and the
        // owed journal belong to this device alone.
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, fake.clock(), budgets),
                                  store ? std::move(store) : keyring_of(device),
                                  auth::Owed::beside(device.dir.path() / "quorvane.db")};
        device.auth = std::make_shared<auth::AuthState>(std::move(sources));
        device.auth->install_session_cell(device.notebook->session());
        ASSERT_TRUE(device.auth->route(signed_in_answer(), google_proof()));
        ASSERT_TRUE(sync::consent::grant(device.notebook->path()));
    }
    // For calls expected to answer with an outcome. An error is recorded as a failure and an empty
    // answer returned, so the caller never dereferences a missing one. Tests that expect an error
    // call `enable_with` directly.
    SyncEnableDto turn_on(auth::AuthState& auth, SyncState& s, state::NotebookState& n) {
        auto answer = enable_with(auth, s, n, service.base());
        EXPECT_TRUE(answer) << answer.error().display();
        return answer ? std::move(*answer) : SyncEnableDto{};
    }
    // Returns nothing both when no candidate exists and when the read fails. The expectation
    // inside tells the two apart, so a failed read can't pass as "no candidate".
    std::optional<sync::candidate::Candidate> entry(state::NotebookState& n) {
        auto read = sync::candidate::entry(n.path(), auth::testing::kUser);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
    static std::string slurp(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(EnableTest, the_first_device_mints_the_account_and_hands_its_code_back_once) {
    SyncEnableDto first = turn_on(*state, *sync, *notebook);
    ASSERT_EQ(first.outcome, "first") << first.failure.value_or("");
    ASSERT_TRUE(first.recovery_code);
    // The text is copied out now because `to_json` below takes the code away from `first`.
    const std::string code = first.recovery_code->format();
    // A reverse search limited to position 0 can match only at the start, so this is a prefix
    // check.
    EXPECT_EQ(code.rfind("QV1-", 0), 0u);
    // `changed` is false for a turn-on that lands. The tests below see it true where the enrolment
    // stops partway, after a failed registration or at the device limit.
    EXPECT_FALSE(first.changed);
    EXPECT_FALSE(first.failure);
    EXPECT_FALSE(entry(*notebook)) << "a finished turn-on leaves no candidate";
    // This mark is separate from the candidate: it outlives it, and handing the code back does not
    // clear it.
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser));
    EXPECT_TRUE(service.relay().model().keyset(auth::testing::kUser).has_value());

    const auto json = to_json(std::move(first));
    EXPECT_EQ(json["recoveryCode"], code);
    // The dump has no spaces, so with the key present, equal offsets mean its first occurrence is
    // followed directly by null.
    EXPECT_EQ(json.dump().find("\"detail\":null"), json.dump().find("\"detail\""));
    EXPECT_FALSE(first.recovery_code) << "serialised once: the answer gave the code up";

    // The code reached the answer only: no log line carries it.
    const auto log = slurp(diag::installed()->folder() / "diagnostic.log");
    EXPECT_EQ(log.find(code), std::string::npos);
    // Dropping the four characters of "QV1-" also catches a code logged without its prefix.
    EXPECT_EQ(log.find(code.substr(4)), std::string::npos);
}

TEST_F(EnableTest, a_second_device_with_its_own_keychain_must_be_paired_in) {
    ASSERT_EQ(turn_on(*state, *sync, *notebook).outcome, "first");

    Device other;
    bring_up(other);
    // The account's keyset already exists, and this keychain holds nothing that opens it. The
    // device neither mints nor rejoins.
    SyncEnableDto joined = turn_on(*other.auth, *other.sync, *other.notebook);
    EXPECT_EQ(joined.outcome, "needsJoin");
    EXPECT_FALSE(joined.recovery_code);
    EXPECT_FALSE(entry(*other.notebook)) << "the candidate it wrote is dropped";
    EXPECT_FALSE(sync::candidate::code_unsaved(other.notebook->path(), auth::testing::kUser));
}

TEST_F(EnableTest, a_minted_account_whose_landing_fails_still_hands_back_its_code) {
    // The keyset is put before the device is registered, so failing only the registration leaves a
    // minted account with no device in it. The fault holds for every call until cleared, so
    // repeating the request within the turn-on can't get past it.
    service.relay().fault(quorvane::testing::RelayRoute::RegisterDevice,
                          quorvane::testing::RelayFault::status_of(503).every_call());
    SyncEnableDto first = turn_on(*state, *sync, *notebook);
    EXPECT_EQ(first.outcome, "first");
    ASSERT_TRUE(first.recovery_code) << "the account exists: its code must reach the person";
    ASSERT_TRUE(first.failure);
    EXPECT_NE(*first.failure, "");
    EXPECT_TRUE(first.changed);
    ASSERT_TRUE(entry(*notebook)) << "the candidate stays for the retry";
    // Two marks differ here: `code_owed` ends once the answer carries the code, while
    // `code_unsaved` still holds afterwards.
    EXPECT_FALSE(entry(*notebook)->code_owed) << "the code was handed back";
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser));
    service.relay().clear_faults();

    // The retry presents the same device and opens the keyset it minted.
    SyncEnableDto again = turn_on(*state, *sync, *notebook);
    // The retry finds a keyset on the relay and opens it with the kept keys, so it counts as a
    // rejoin and no second code is made.
    EXPECT_EQ(again.outcome, "rejoined") << again.failure.value_or("");
    EXPECT_FALSE(again.recovery_code);
    const auto rows = service.relay().model().device_rows(auth::testing::kUser);
    EXPECT_EQ(rows.size(), 1u) << "one device, registered once";
}

TEST_F(EnableTest, a_device_whose_keys_open_the_account_rejoins_unless_the_account_is_full) {
    // Minted here, but not landed: the candidate and the keys stay.
    service.relay().fault(quorvane::testing::RelayRoute::RegisterDevice,
                          quorvane::testing::RelayFault::status_of(503).every_call());
    ASSERT_EQ(turn_on(*state, *sync, *notebook).outcome, "first");
    service.relay().clear_faults();
    // Another device of the account holds the one place.
    auto fake = service.relay().model().account(auth::testing::kUser);
    const std::vector<std::uint8_t> label(64, 7);
    // This row takes a place without going through a turn-on, so the device under test would be
    // the account's second.
    ASSERT_TRUE(fake.register_device(label));

    // The same device's other notebook, which kept the candidate.
    const auto folder = dir.path() / "second";
    std::filesystem::create_directories(folder);
    // The candidate lies beside the notebook, so copying this one file lets the new notebook
    // present the same device id. The database itself is not copied.
    std::filesystem::copy_file(dir.path() / "sync-candidate", folder / "sync-candidate");
    auto opened = state::NotebookState::open(folder / "quorvane.db");
    ASSERT_TRUE(opened);
    std::shared_ptr<state::NotebookState> second = std::move(*opened);
    ASSERT_TRUE(sync::consent::grant(second->path()));
    // The auth state was given only the first notebook's session cell, so the second notebook gets
    // the signed-in session by hand.
    second->session()->set(notebook->session()->get());

    // One row exists already, so with a limit of 1 this device would be number two and is refused.
    // With 10, below, the same call fits.
    service.relay().model().set_limits(auth::testing::kUser, quorvane::testing::RelayLimits{.device_limit = 1});
    SyncEnableDto limited = turn_on(*state, *sync, *second);
    EXPECT_EQ(limited.outcome, "deviceLimit");
    EXPECT_EQ(limited.device_limit, 1u);
    EXPECT_TRUE(limited.changed);
    EXPECT_FALSE(limited.recovery_code);

    service.relay().model().set_limits(auth::testing::kUser, quorvane::testing::RelayLimits{.device_limit = 10});
    SyncEnableDto rejoined = turn_on(*state, *sync, *second);
    EXPECT_EQ(rejoined.outcome, "rejoined") << rejoined.failure.value_or("");
    EXPECT_FALSE(rejoined.recovery_code);
    EXPECT_FALSE(rejoined.failure);
    EXPECT_FALSE(rejoined.changed);
}

TEST_F(EnableTest, refusals_before_an_enrolment_change_nothing) {
    ASSERT_TRUE(sync::consent::withdraw(notebook->path()));
    EXPECT_EQ(turn_on(*state, *sync, *notebook).outcome, "needsConsent");
    // Consent is restored so that the next refusal can come only from the engine's standing.
    ASSERT_TRUE(sync::consent::grant(notebook->path()));

    // The notebook's engine was refused at open.
    notebook->replace_engine_refusal(state::ResumeRefused::Unreadable);
    SyncEnableDto refused = turn_on(*state, *sync, *notebook);
    EXPECT_EQ(refused.outcome, "unreadable");
    EXPECT_FALSE(refused.changed);
    EXPECT_FALSE(entry(*notebook));
    EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser).has_value()) << "nothing was minted";
    EXPECT_EQ(sync->flows_under_way.load(), 0u);

    // A sign-out under way: busy, and nothing minted.
    notebook->replace_engine_refusal(std::nullopt);
    {
        // The claim lasts until the end of this block, so the turn-on has to run inside it. Busy
        // comes back as an error, not as an outcome.
        auto signing_out = state->claim_leaving(auth::LeavingKind::SigningOut);
        ASSERT_TRUE(signing_out);
        auto busy = enable_with(*state, *sync, *notebook, service.base());
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().display(), error::BridgeError::busy(kLeavingOrEmptied).display());
    }
    EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser).has_value());
    EXPECT_FALSE(entry(*notebook));
}

TEST_F(EnableTest, a_mint_that_loses_the_race_to_create_the_keyset_opens_the_winners_and_rejoins) {
    // Another device put the account's keyset between this device's fetch
    // and its put, wrapping the account key for the id this device presents
    // and the device key it holds.
    const auto account = *auth::AccountId::parse(auth::testing::kUser);
    const std::string device_text = "5B6C7D8E-9FA0-4B1C-8D2E-3F4A5B6C7D8E";
    // A candidate already on disk makes the enrolment present this id instead of a new one, and
    // the wrap below is made for exactly that id.
    ASSERT_TRUE(sync::candidate::remember(notebook->path(), auth::testing::kUser, device_text));
    const auto held = auth::DeviceKey::of(enable_bytes(1));
    ASSERT_TRUE(auth::store_device_key(state->keychain(), account, held));
    auto created =
        quorvane_sync::crypto::keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(enable_bytes(2)));
    // The id and the key must both be the ones this device holds. Otherwise the winner's keyset
    // would not open here, and the turn-on could not end in a rejoin.
    created.keyset.add_device_wrap(created.account_key, *auth::DeviceId::parse(device_text), held);
    auto relay = service.relay().model().account(auth::testing::kUser);
    ASSERT_TRUE(relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
    const auto winner = service.relay().model().keyset(auth::testing::kUser);
    ASSERT_TRUE(winner);
    // The enrolment's fetch came too early to see it.
    service.relay().fault(quorvane::testing::RelayRoute::FetchKeyset, quorvane::testing::RelayFault::status_of(204));

    SyncEnableDto joined = turn_on(*state, *sync, *notebook);
    EXPECT_EQ(joined.outcome, "rejoined") << joined.failure.value_or("");
    EXPECT_FALSE(joined.recovery_code) << "this device minted no account";
    EXPECT_FALSE(joined.failure);
    EXPECT_FALSE(joined.changed);
    const auto kept = service.relay().model().keyset(auth::testing::kUser);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->generation, winner->generation) << "the winner's keyset was replaced";
    EXPECT_EQ(kept->body, winner->body);
    auto stored = auth::load_account_key(state->keychain(), account);
    // The outer check is that the keychain read worked, the inner that a key was there.
    ASSERT_TRUE(stored && *stored);
    // The key kept must be the winner's, not the one this device made for its own losing mint.
    EXPECT_EQ(**stored, created.account_key);
    EXPECT_FALSE(entry(*notebook)) << "a landed turn-on keeps no candidate";
    EXPECT_FALSE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser))
        << "no code of this device's is owed";
    EXPECT_EQ(service.relay().model().device_rows(auth::testing::kUser).size(), 1u);
}

TEST_F(EnableTest, a_sign_out_that_begins_during_the_enrolment_answers_busy_and_mints_nothing) {
    Device other;
    auto store = std::make_unique<ReadHookStore>(keyring_of(other), "k-dev@");
    // The auth state takes over the store, but the object stays where it is on the heap, so this
    // reference remains good while `other.auth` lives.
    ReadHookStore& hooked = *store;
    bring_up(other, std::move(store));
    // The sign-out begins once the enrolment, having found no keyset, reads
    // this device's key on its way to minting one.
    std::optional<auth::AuthResult<auth::AuthState::Leaving>> leaving;
    hooked.on_read = [&] { leaving.emplace(other.auth->claim_leaving(auth::LeavingKind::SigningOut)); };

    auto busy = enable_with(*other.auth, *other.sync, *other.notebook, service.base());
    ASSERT_TRUE(leaving && *leaving) << "the enrolment never read this device's key";
    ASSERT_FALSE(busy) << busy->outcome;
    EXPECT_EQ(busy.error().display(), error::BridgeError::busy(kLeavingOrEmptied).display());
    // The claim came after the turn-on had started, so a check made only at the start would have
    // missed it. The enrolment has to look again between reading the device key and putting the
    // keyset.
    EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser)) << "a keyset was minted for an account being left";
    EXPECT_FALSE(entry(*other.notebook)) << "the candidate this turn-on wrote stays";
    EXPECT_EQ(other.sync->flows_under_way.load(), 0u);
}

TEST_F(EnableTest, a_notebook_whose_sync_standing_refuses_answers_its_word_and_turns_nothing_on) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* outcome;
        std::optional<std::string> failure;
    };
    namespace machine = quorvane_sync::store::machine;
    // Remembered so the loop can put it back after each case; the machine id file is set through a
    // free function, not held by the fixture.
    const std::filesystem::path this_machine = machine::machine_id_file();
    const Case cases[] = {
        // The notebook's file as another machine sees it: its identity was
        // issued elsewhere and stays unused.
        {"copied from another machine",
         [&] {
             // The engine is installed while the real machine id is in use, so its identity
             // belongs to this machine before the id is swapped.
             install_engine();
             const auto elsewhere = dir.path() / "machine-id";
             // The unnamed stream closes at the end of the statement, so the file is complete
             // before anything reads it.
             std::ofstream(elsewhere) << "0123456789abcdef0123456789abcdef\n";
             machine::use_machine_id_file(elsewhere);
             // Reopening gives the notebook a new session cell that the auth state doesn't know,
             // so the session is carried across by hand.
             const auto session = notebook->session()->get();
             // The fixture's hold on the old notebook is dropped before the same database is
             // opened again under the other machine id.
             notebook.reset();
             auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
             ASSERT_TRUE(opened) << opened.error().display();
             notebook = std::move(*opened);
             notebook->session()->set(session);
         },
         "damaged", std::nullopt},
        // Standing 4, the probe itself failing, as the open path hands it on.
        {"the probe failed", [&] { notebook->replace_engine_refusal(static_cast<state::ResumeRefused>(4)); }, "failed",
         "unexpected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The turn-on runs before the machine id is restored, so it meets the same machine that
        // the reopening saw.
        SyncEnableDto refused = turn_on(*state, *sync, *notebook);
        machine::use_machine_id_file(this_machine);
        // Both cases share one notebook, so a refusal left standing would carry over into the next
        // case.
        notebook->replace_engine_refusal(std::nullopt);
        EXPECT_EQ(refused.outcome, c.outcome);
        EXPECT_EQ(refused.failure, c.failure);
        EXPECT_FALSE(refused.changed);
        EXPECT_FALSE(refused.recovery_code);
        // Before `::` only namespaces and types are looked up, so this `turn_on` is the namespace
        // and not the fixture's method.
        EXPECT_FALSE(turn_on::installed_device(*notebook)) << "an engine was resumed or installed";
        EXPECT_FALSE(entry(*notebook));
        EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser).has_value()) << "something was minted";
        EXPECT_TRUE(service.relay().model().device_rows(auth::testing::kUser).empty());
    }
}

}  // namespace
}  // namespace quorvane::sync_client::testing
