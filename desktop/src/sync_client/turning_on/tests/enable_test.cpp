// Turning sync on against the service fake's relay: the first device of an
// account mints it and gets its recovery code once; a second device with a
// keychain of its own must be paired in; a mint that loses the race to
// create the keyset rejoins; a sign-out met during the enrolment; the
// refusals before an enrolment.
#include "sync_client/turning_on/enable.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>
#include <quorvane_sync/store.hpp>
#include <quorvane_storage/sync/reset_rows.hpp>
#include <quorvane_storage/write.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client::testing {
namespace {

// A keychain that runs a step before each read of an item whose name starts
// with `prefix`, until the step answers that it is done.
class ReadHookStore final : public auth::SecretStore {
public:
    // Takes over the wrapped keychain; reads, writes and removals all reach it, so items stored
    // before and after the hook is set are found alike.
    ReadHookStore(std::unique_ptr<auth::SecretStore> inner, std::string prefix)
        : inner_(std::move(inner)), prefix_(std::move(prefix)) {}

    // Answer true to be dropped after this read, false to be asked again at the next matching one.
    // While it is set, a hook that reads a matching item through this store would call itself.
    std::function<bool()> on_read;

    auth::AuthResult<std::optional<auth::SecretBytes>> get(std::string_view item) override {
        // The hook runs before the inner read, so whatever it changes is in place when the caller
        // gets its value. It is cleared after it has returned, because a std::function must not be
        // destroyed while its own target is running.
        if (on_read && item.starts_with(prefix_) && on_read()) on_read = nullptr;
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

std::array<std::uint8_t, 32> enable_bytes(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    // Gives repeatable key bytes that differ by seed: seed 1 yields 5 to 36 and seed 2 yields 10
    // to 41. The cast wraps at 256, and since 5 is odd no two seeds share a first byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 5 + i);
    return bytes;
}

class EnableTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sign_in();
        // Consent is granted up front, so a turn-on gets past the consent check unless a test
        // withdraws it.
        ASSERT_TRUE(sync::consent::grant(notebook->path()));
    }
    // For turn-ons expected to give an outcome. An error is reported here and replaced by a
    // default answer, so the caller's outcome check fails too instead of reading an error as a
    // value. Tests that expect an error call enable_with themselves.
    SyncEnableDto turn_on(const States& three) {
        auto answer = enable_with(three, service.base());
        EXPECT_TRUE(answer) << answer.error().display();
        return answer ? std::move(*answer) : SyncEnableDto{};
    }
    // An empty result means that no candidate is kept for the test user; a failed read is empty as
    // well but is reported as a test failure first.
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
    SyncEnableDto first = turn_on(three());
    ASSERT_EQ(first.outcome, "first") << first.failure.value_or("");
    ASSERT_TRUE(first.recovery_code);
    // Copied out now, because serialising the answer below takes the code away from it.
    const std::string code = first.recovery_code->format();
    EXPECT_EQ(code.rfind("QV1-", 0), 0u);
    EXPECT_FALSE(first.changed);
    EXPECT_FALSE(first.failure);
    EXPECT_FALSE(entry(*notebook)) << "a finished turn-on leaves no candidate";
    // The mark that the person has not yet saved the code is separate from the candidate, and
    // outlives it when the turn-on finishes.
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser));
    EXPECT_TRUE(service.relay().model().keyset(auth::testing::kUser).has_value());

    const auto json = to_json(std::move(first));
    EXPECT_EQ(json["recoveryCode"], code);
    EXPECT_EQ(json.dump().find("\"detail\":null"), json.dump().find("\"detail\""));
    // Reading the moved-from answer is well defined here: to_json takes a reference and resets
    // this optional itself.
    EXPECT_FALSE(first.recovery_code) << "serialised once: the answer gave the code up";

    // The code reached the answer only: no log line carries it.
    const auto log = slurp(diag::installed()->folder() / "diagnostic.log");
    EXPECT_EQ(log.find(code), std::string::npos);
    // Skips the four characters of "QV1-", so a log line that carried the code without its prefix
    // would be found too.
    EXPECT_EQ(log.find(code.substr(4)), std::string::npos);
}

TEST_F(EnableTest, a_second_device_with_its_own_keychain_must_be_paired_in) {
    // The account must exist first; otherwise the second device would find no keyset and mint one
    // instead of being told to join.
    ASSERT_EQ(turn_on(three()).outcome, "first");

    Device other;
    bring_up(other);
    SyncEnableDto joined = turn_on(other.three());
    EXPECT_EQ(joined.outcome, "needsJoin");
    EXPECT_FALSE(joined.recovery_code);
    EXPECT_FALSE(entry(*other.notebook)) << "the candidate it wrote is dropped";
    // The code belongs to the device that minted the account, so a joiner has nothing to remind
    // its person of.
    EXPECT_FALSE(sync::candidate::code_unsaved(other.notebook->path(), auth::testing::kUser));
}

TEST_F(EnableTest, a_minted_account_whose_landing_fails_still_hands_back_its_code) {
    // Fails the step after the keyset was put: the account exists at the relay but this device is
    // not registered. The fault holds for repeated calls, so a retry inside the turn-on cannot get
    // past it.
    service.relay().fault(quorvane::testing::RelayRoute::RegisterDevice,
                          quorvane::testing::RelayFault::status_of(503).every_call());
    SyncEnableDto first = turn_on(three());
    // The outcome stays "first" although the landing failed. The failure word and the changed flag
    // tell the page that the turn-on is not finished.
    EXPECT_EQ(first.outcome, "first");
    ASSERT_TRUE(first.recovery_code) << "the account exists: its code must reach the person";
    ASSERT_TRUE(first.failure);
    EXPECT_NE(*first.failure, "");
    EXPECT_TRUE(first.changed);
    ASSERT_TRUE(entry(*notebook)) << "the candidate stays for the retry";
    // Two marks are at work: code_owed ends once the answer has carried the code, while
    // code_unsaved remains set after that.
    EXPECT_FALSE(entry(*notebook)->code_owed) << "the code was handed back";
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser));
    service.relay().clear_faults();

    // The retry presents the same device and opens the keyset it minted.
    SyncEnableDto again = turn_on(three());
    // The keyset now exists, so the retry cannot mint. It opens that keyset with the device key
    // kept in the keychain, which is a rejoin and brings no second code.
    EXPECT_EQ(again.outcome, "rejoined") << again.failure.value_or("");
    EXPECT_FALSE(again.recovery_code);
    const auto rows = service.relay().model().device_rows(auth::testing::kUser);
    EXPECT_EQ(rows.size(), 1u) << "one device, registered once";
}

TEST_F(EnableTest, a_device_whose_keys_open_the_account_rejoins_unless_the_account_is_full) {
    // Minted here, but not landed: the candidate and the keys stay.
    service.relay().fault(quorvane::testing::RelayRoute::RegisterDevice,
                          quorvane::testing::RelayFault::status_of(503).every_call());
    ASSERT_EQ(turn_on(three()).outcome, "first");
    service.relay().clear_faults();
    // Another device of the account holds the one place.
    auto fake = service.relay().model().account(auth::testing::kUser);
    const std::vector<std::uint8_t> label(64, 7);
    // Registered straight at the fake, so the account has one device row that is not this
    // device's.
    ASSERT_TRUE(fake.register_device(label));

    // The same device's other notebook, which kept the candidate.
    const auto folder = dir.path() / "second";
    std::filesystem::create_directories(folder);
    // The candidate file carries the device id. With the copy, the second notebook presents the id
    // that the keyset is already wrapped for.
    std::filesystem::copy_file(dir.path() / "sync-candidate", folder / "sync-candidate");
    auto opened = state::NotebookState::open(folder / "quorvane.db");
    ASSERT_TRUE(opened);
    std::shared_ptr<state::NotebookState> second = std::move(*opened);
    // Consent goes by notebook path, so the grant made in SetUp does not cover this one.
    ASSERT_TRUE(sync::consent::grant(second->path()));
    // The second notebook has a session cell of its own, which starts without the sign-in done
    // through the first.
    second->session()->set(notebook->session()->get());

    service.relay().model().set_limits(auth::testing::kUser, quorvane::testing::RelayLimits{.device_limit = 1});
    // Sync and auth states are shared with the first notebook, so the account's keys come from the
    // same keychain; just the notebook differs.
    SyncEnableDto limited = turn_on(States{second, sync, state});
    EXPECT_EQ(limited.outcome, "deviceLimit");
    EXPECT_EQ(limited.device_limit, 1u);
    // Unlike the refusals before an enrolment, this one is met after the work began, so the answer
    // reports a change.
    EXPECT_TRUE(limited.changed);
    EXPECT_FALSE(limited.recovery_code);

    // With ten places and one taken, the same candidate is presented again and lands, so meeting
    // the limit did not use it up.
    service.relay().model().set_limits(auth::testing::kUser, quorvane::testing::RelayLimits{.device_limit = 10});
    SyncEnableDto rejoined = turn_on(States{second, sync, state});
    EXPECT_EQ(rejoined.outcome, "rejoined") << rejoined.failure.value_or("");
    EXPECT_FALSE(rejoined.recovery_code);
    EXPECT_FALSE(rejoined.failure);
    EXPECT_FALSE(rejoined.changed);
}

TEST_F(EnableTest, refusals_before_an_enrolment_change_nothing) {
    ASSERT_TRUE(sync::consent::withdraw(notebook->path()));
    EXPECT_EQ(turn_on(three()).outcome, "needsConsent");
    // Granted again so that the next refusal comes from the engine's standing and not from
    // consent.
    ASSERT_TRUE(sync::consent::grant(notebook->path()));

    // The notebook's engine was refused at open.
    notebook->replace_engine_refusal(state::ResumeRefused::Unreadable);
    SyncEnableDto refused = turn_on(three());
    EXPECT_EQ(refused.outcome, "unreadable");
    EXPECT_FALSE(refused.changed);
    EXPECT_FALSE(entry(*notebook));
    EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser).has_value()) << "nothing was minted";
    // A refused turn-on must not stay counted as a running flow.
    EXPECT_EQ(sync->drive_memory().flows_under_way(), 0u);

    // A sign-out under way: busy, and nothing minted.
    notebook->replace_engine_refusal(std::nullopt);
    {
        // The claim lives until the end of this block, so it is held for the whole call below.
        auto signing_out = state->claim_leaving(auth::LeavingKind::SigningOut);
        ASSERT_TRUE(signing_out);
        // Called directly because busy comes back as an error, not as an outcome word in an
        // answer.
        auto busy = enable_with(three(), service.base());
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
    // Fixes the id before the turn-on, so the enrolment presents the very device that the winner's
    // keyset is wrapped for. Without it a new id would be chosen and the wrap would not fit.
    ASSERT_TRUE(sync::candidate::remember(notebook->path(), auth::testing::kUser, device_text));
    const auto held = auth::DeviceKey::of(enable_bytes(1));
    ASSERT_TRUE(auth::store_device_key(state->keychain(), account, held));
    auto created =
        quorvane_sync::crypto::keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(enable_bytes(2)));
    // The wrap has to be added before the keyset is encoded and put below, or the stored body
    // would hold nothing that this device can open.
    created.keyset.add_device_wrap(created.account_key, *auth::DeviceId::parse(device_text), held);
    auto relay = service.relay().model().account(auth::testing::kUser);
    ASSERT_TRUE(relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
    const auto winner = service.relay().model().keyset(auth::testing::kUser);
    ASSERT_TRUE(winner);
    // The enrolment's fetch came too early to see it.
    service.relay().fault(quorvane::testing::RelayRoute::FetchKeyset, quorvane::testing::RelayFault::status_of(204));

    SyncEnableDto joined = turn_on(three());
    EXPECT_EQ(joined.outcome, "rejoined") << joined.failure.value_or("");
    EXPECT_FALSE(joined.recovery_code) << "this device minted no account";
    EXPECT_FALSE(joined.failure);
    EXPECT_FALSE(joined.changed);
    const auto kept = service.relay().model().keyset(auth::testing::kUser);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->generation, winner->generation) << "the winner's keyset was replaced";
    EXPECT_EQ(kept->body, winner->body);
    // The outer check is for the keychain read, the inner one for an item being there at all.
    auto stored = auth::load_account_key(state->keychain(), account);
    ASSERT_TRUE(stored && *stored);
    // The stored key must be the winner's. A key left over from the lost mint would not belong to
    // the keyset that the relay holds.
    EXPECT_EQ(**stored, created.account_key);
    EXPECT_FALSE(entry(*notebook)) << "a landed turn-on keeps no candidate";
    EXPECT_FALSE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser))
        << "no code of this device's is owed";
    EXPECT_EQ(service.relay().model().device_rows(auth::testing::kUser).size(), 1u);
}

TEST_F(EnableTest, a_sign_out_that_begins_during_the_enrolment_answers_busy_and_mints_nothing) {
    Device other;
    auto store = std::make_unique<ReadHookStore>(keyring_of(other), "k-dev@");
    // Taken before the store is handed over. Moving the unique_ptr moves ownership and not the
    // object, so the reference stays good while the device keeps its keychain.
    ReadHookStore& hooked = *store;
    bring_up(other, std::move(store));
    // The sign-out begins once the enrolment, having found no keyset, reads
    // this device's key on its way to minting one.
    std::optional<auth::AuthResult<auth::AuthState::Leaving>> leaving;
    // Set after the device was brought up, so a key read during the bring-up cannot start the
    // sign-out too soon. Answering true makes it run once.
    hooked.on_read = [&] {
        leaving.emplace(other.auth->claim_leaving(auth::LeavingKind::SigningOut));
        return true;
    };

    auto busy = enable_with(other.three(), service.base());
    // Checked first: if the hook never ran, the expectations below would say nothing about a
    // sign-out that begins midway.
    ASSERT_TRUE(leaving && *leaving) << "the enrolment never read this device's key";
    ASSERT_FALSE(busy) << busy->outcome;
    EXPECT_EQ(busy.error().display(), error::BridgeError::busy(kLeavingOrEmptied).display());
    EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser)) << "a keyset was minted for an account being left";
    EXPECT_FALSE(entry(*other.notebook)) << "the candidate this turn-on wrote stays";
    EXPECT_EQ(other.sync->drive_memory().flows_under_way(), 0u);
}

TEST_F(EnableTest, a_notebook_whose_sync_standing_refuses_answers_its_word_and_turns_nothing_on) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* outcome;
        std::optional<std::string> failure;
    };
    namespace machine = quorvane_sync::store::machine;
    // The machine id path is shared by the whole process, so the real one is remembered here and
    // put back after each case's turn-on.
    const std::filesystem::path this_machine = machine::machine_id_file();
    const Case cases[] = {
        // The notebook's file as another machine sees it: its identity was
        // issued elsewhere and stays unused.
        {"copied from another machine",
         [&] {
             // The engine is installed while the real machine id is in use, so the notebook's
             // identity belongs to this machine before the id file is swapped.
             install_engine();
             const auto elsewhere = dir.path() / "machine-id";
             std::ofstream(elsewhere) << "0123456789abcdef0123456789abcdef\n";
             machine::use_machine_id_file(elsewhere);
             // Saved before the notebook is dropped and given to the reopened one below, so the
             // turn-on meets the foreign identity and not a missing sign-in.
             const auto session = notebook->session()->get();
             // The old state is let go before the same database is opened again, because the
             // standing under test is worked out at open.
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
        SyncEnableDto refused = turn_on(three());
        machine::use_machine_id_file(this_machine);
        // Clears the refusal before the checks, so it does not carry over to whatever uses this
        // notebook next.
        notebook->replace_engine_refusal(std::nullopt);
        EXPECT_EQ(refused.outcome, c.outcome);
        EXPECT_EQ(refused.failure, c.failure);
        EXPECT_FALSE(refused.changed);
        EXPECT_FALSE(refused.recovery_code);
        // The refusal must come before anything is built: no engine, no candidate, no keyset and
        // no device row.
        EXPECT_FALSE(turn_on::installed_device(*notebook)) << "an engine was resumed or installed";
        EXPECT_FALSE(entry(*notebook));
        EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser).has_value()) << "something was minted";
        EXPECT_TRUE(service.relay().model().device_rows(auth::testing::kUser).empty());
    }
}

// Both cases share one account and one keyset, while each gets a new device with its own notebook
// and keychain. In the first the landing moves off the retired id and succeeds; in the second the
// replacement id is retired as well, and the turn-on must give up instead of choosing ids without
// end.
TEST_F(EnableTest, a_joiner_whose_id_was_retired_lands_under_a_new_one_once_and_a_second_refusal_fails) {
    const auto account = *auth::AccountId::parse(auth::testing::kUser);
    struct Case {
        const char* name;
        std::string device;
        std::uint8_t key_seed;
        bool refused_again;
    };
    const Case cases[] = {
        {"the new id lands", "8D9EA0B1-C2D3-4E4F-9A5B-6C7D8E9FA0B1", 3, false},
        {"the new id is refused as retired too", "9EA0B1C2-D3E4-4F5A-8B6C-7D8E9FA0B1C2", 4, true},
    };
    // The account's keyset opens for each case's device with its held key.
    auto created =
        quorvane_sync::crypto::keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(enable_bytes(5)));
    // Both devices are wrapped before the single put below, so neither case has to change the
    // keyset at the relay.
    for (const auto& c : cases)
        created.keyset.add_device_wrap(created.account_key, *auth::DeviceId::parse(c.device),
                                       auth::DeviceKey::of(enable_bytes(c.key_seed)));
    auto relay = service.relay().model().account(auth::testing::kUser);
    ASSERT_TRUE(relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device other;
        auto store = std::make_unique<ReadHookStore>(keyring_of(other), "k-dev@");
        ReadHookStore& hooked = *store;
        bring_up(other, std::move(store));
        const auto path = other.notebook->path();
        // The key and the candidate together make this device a joiner that can open the keyset,
        // so the case gets as far as the landing.
        ASSERT_TRUE(auth::store_device_key(other.auth->keychain(), account, auth::DeviceKey::of(enable_bytes(c.key_seed))));
        ASSERT_TRUE(sync::candidate::remember(path, auth::testing::kUser, c.device));
        // Retires an id in this device's own notebook. The identities are ensured first, and if
        // that fails nothing is retired and the result is false.
        const auto retire_here = [&](const std::string& device) {
            return other.notebook->with_conn([&](state::Connection& conn) {
                return quorvane_storage::sync_reset_rows::ensure_identities(conn) &&
                       quorvane_storage::sync_reset_rows::retire(conn, device);
            });
        };
        // This notebook synced under the id once and its sync tables were
        // thrown away: the id is retired here.
        state::IdentityInstaller installer(c.device);
        // Gives the notebook a real engine under the case's id, so that the reset that follows has
        // an identity to retire.
        ASSERT_TRUE(other.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return other.notebook->install_on_slot(slot, writer, installer);
        }));
        ASSERT_TRUE(other.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            // The reset and the shared-before mark go through one write; a failed reset returns
            // early and the mark is not made.
            auto reset = quorvane_storage::write(
                writer, [](state::Connection& inside) -> quorvane_support::Result<void, quorvane_sync::SyncError> {
                    QV_TRY(quorvane_sync::backup::reset_sync_tables(inside));
                    return quorvane_sync::backup::mark_shared_before(inside, std::nullopt);
                });
            // Drops the engine that was built on the tables just thrown away, so the turn-on has
            // to install one anew.
            slot.reset();
            return reset.has_value();
        }));
        // Once the move off the retired id chose its new id, that one is
        // refused here as well.
        std::string moved_to;
        if (c.refused_again)
            hooked.on_read = [&] {
                auto kept = sync::candidate::entry(path, auth::testing::kUser);
                // While the candidate is missing or still names the retired id, the hook stays
                // armed and waits for a later key read. It acts at the first read where the
                // candidate names another id, which is the one chosen by the move.
                if (!kept || !*kept || (*kept)->device == c.device) return false;
                moved_to = (*kept)->device;
                EXPECT_TRUE(retire_here(moved_to));
                return true;
            };
        // The relay model lives on across the cases, so rows are compared with this count and not
        // with a fixed number. If the first case lands, the second starts at one row and must stay
        // there.
        const std::size_t rows_before = service.relay().model().device_rows(auth::testing::kUser).size();

        SyncEnableDto answer = turn_on(other.three());
        const std::size_t rows_after = service.relay().model().device_rows(auth::testing::kUser).size();
        const auto installed = turn_on::installed_device(*other.notebook);
        EXPECT_FALSE(answer.recovery_code);
        if (c.refused_again) {
            EXPECT_FALSE(moved_to.empty()) << "the landing never moved off the retired id";
            EXPECT_EQ(answer.outcome, "failed");
            EXPECT_EQ(answer.failure, std::optional<std::string>("unexpected"));
            // The move to a new id had already begun, so the failure is reported together with a
            // change.
            EXPECT_TRUE(answer.changed);
            EXPECT_FALSE(installed) << "an engine was installed under a refused id";
            EXPECT_EQ(rows_after, rows_before) << "a refused id was registered";
        } else {
            EXPECT_EQ(answer.outcome, "rejoined") << answer.failure.value_or("");
            EXPECT_FALSE(answer.failure);
            // Fatal on purpose, because the next line dereferences it.
            ASSERT_TRUE(installed);
            EXPECT_NE(installed->text(), c.device) << "the engine took the retired id";
            // Exactly one new row: the retired id was not registered on the way to the new one.
            EXPECT_EQ(rows_after, rows_before + 1);
            EXPECT_FALSE(entry(*other.notebook)) << "a landed turn-on keeps no candidate";
        }
    }
}

}  // namespace
}  // namespace quorvane::sync_client::testing
