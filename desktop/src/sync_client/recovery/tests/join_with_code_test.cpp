// Recovering an account on a second device with its recovery code, against
// the service fake's relay: two account states of one account, each with
// its own notebook and keychain. The right code joins the device and its
// notes reach the account; a mistyped or foreign code changes nothing.
#include "sync_client/recovery/join_with_code.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <quorvane_storage/repository.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client::testing {
namespace {

using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// Written on the other device and looked up on the first, so finding it there proves the note
// travelled through the relay.
const char* const kRecoveredNoteId = "5B6C7D8E-9FA0-4B1C-8D2E-4F5A6B7C8D9E";

// The inherited state and notebook are the account's first device, and `other` is the one being
// recovered. Both talk to the same service, so its model shows what each of them changed for the
// account.
class RecoverTest : public ClientTest {
protected:
    // The account's other device.
    Device other;
    std::string code;

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sign_in();
        ASSERT_TRUE(sync::consent::grant(notebook->path()));
        // The first device turns sync on, which needs the consent granted above. Outcome "first"
        // means it started the account's keyset, and so its answer carries the recovery code the
        // tests type on the other device.
        auto first = enable_with(three(), service.base());
        ASSERT_TRUE(first) << first.error().display();
        ASSERT_EQ(first->outcome, "first");
        ASSERT_TRUE(first->recovery_code);
        code = first->recovery_code->format();

        // bring_up reports fatal failures but can't end this function by itself; the wrapper stops
        // SetUp when one occurs.
        ASSERT_NO_FATAL_FAILURE(bring_up(other));
    }
    void TearDown() override {
        // Let go of the other device's notebook before the base fixture takes down what it set up.
        other.notebook.reset();
        ClientTest::TearDown();
    }
    // A fatal assertion can't be used in a function that returns a value. A failed recovery is
    // therefore recorded and an empty answer returned, so the test goes on to its own checks.
    SyncEnableDto recover_on_other(std::string_view typed) {
        auto answer = recover_with(States{other.notebook, other.sync, other.auth}, typed, service.base());
        EXPECT_TRUE(answer) << answer.error().display();
        return answer ? std::move(*answer) : SyncEnableDto{};
    }
    // A failed read counts as not holding the note, the same as an absent one.
    bool holds_note(state::NotebookState& n) {
        auto found = n.with_conn([](state::Connection& c) {
            return quorvane_storage::repository::fetch(c, *Uuid::parse(kRecoveredNoteId));
        });
        return found && found->has_value();
    }
    // Looks straight into the relay's model, so no client, session or fault affects what a test
    // sees.
    std::optional<quorvane_sync::relay::SealedKeyset> keyset() {
        return service.relay().model().keyset(auth::testing::kUser);
    }
};

TEST_F(RecoverTest, the_accounts_code_joins_another_device_and_its_notes_merge) {
    // Stored before the join, so the note has to come across with the merge and not as a later
    // edit.
    ASSERT_TRUE(other.notebook->with_conn([](state::Connection& c) {
        return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kRecoveredNoteId), "from the second desk",
                                                                  Timestamp{}))
            .has_value();
    }));
    // Set beforehand so that the check after the join proves the recovery cleared it; otherwise it
    // would have been clear all along.
    ASSERT_TRUE(sync::candidate::mark_code_unsaved(other.notebook->path(), auth::testing::kUser));
    // The notes about to be sent were agreed to on this session's consent screen.
    other.sync->launch_memory().note_consent(auth::testing::kUser);

    SyncEnableDto joined = recover_on_other(code);
    EXPECT_EQ(joined.outcome, "rejoined") << joined.failure.value_or("");
    EXPECT_FALSE(joined.recovery_code);
    EXPECT_FALSE(joined.detail);
    EXPECT_FALSE(joined.changed);
    // The recovery counts as a flow while it runs. Back at zero, it no longer keeps the drive loop
    // idle.
    EXPECT_EQ(other.sync->drive_memory().flows_under_way(), 0u);
    // One row for the device that turned sync on and one for the device that just joined.
    EXPECT_EQ(service.relay().model().device_rows(auth::testing::kUser).size(), 2u);
    EXPECT_FALSE(sync::candidate::code_unsaved(other.notebook->path(), auth::testing::kUser))
        << "a code that opened the account counts as saved";
    // Two layers: the outer result says whether the candidates could be read, the inner optional
    // whether there is one.
    auto candidate = sync::candidate::entry(other.notebook->path(), auth::testing::kUser);
    ASSERT_TRUE(candidate);
    EXPECT_FALSE(candidate->has_value()) << "the registered device's landing forgot its candidate";
    auto device_key = auth::load_device_key(other.auth->keychain(), *account_id(*other.auth));
    ASSERT_TRUE(device_key);
    EXPECT_TRUE(device_key->has_value()) << "the device's own wrap and key were kept";

    // The first device's passes bring the second desk's note in.
    const auto steps = product_steps(service.base());
    // Stops at the first pass that brings the note. The limit of 8 turns a note that never arrives
    // into a failure below instead of an endless loop.
    for (int pass = 0; pass < 8 && !holds_note(*notebook); ++pass) {
        auto driven = steps.drive(three());
        ASSERT_TRUE(driven) << driven.error().error.display();
    }
    EXPECT_TRUE(holds_note(*notebook)) << "the recovered device's note never reached the account";
}

// The notebook merged into the account under the recovered identity, but
// the relay refused its registration: the engine is not registered yet, so
// the candidate naming it stays, and the drive loop registers it later.
TEST_F(RecoverTest, a_landing_whose_registration_did_not_reach_the_relay_keeps_its_candidate_for_the_drive_loop) {
    using quorvane::testing::RelayFault;
    using quorvane::testing::RelayRoute;
    ASSERT_TRUE(other.notebook->with_conn([](state::Connection& c) {
        return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kRecoveredNoteId), "from the second desk",
                                                                  Timestamp{}))
            .has_value();
    }));
    other.sync->launch_memory().note_consent(auth::testing::kUser);
    // Refused on every call, so that a second try within the same recovery can't register the
    // device after all.
    service.relay().fault(RelayRoute::RegisterDevice, RelayFault::status_of(503).every_call());

    SyncEnableDto joined = recover_on_other(code);
    EXPECT_EQ(joined.outcome, "rejoined") << joined.failure.value_or("");
    // Still 1, the first device's row, although the outcome is "rejoined": the landing does not
    // depend on the registration.
    EXPECT_EQ(service.relay().model().device_rows(auth::testing::kUser).size(), 1u) << "the registration landed";
    const auto installed = turn_on::installed_device(*other.notebook);
    ASSERT_TRUE(installed) << "the merge installed no engine";
    auto kept = sync::candidate::entry(other.notebook->path(), auth::testing::kUser);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->has_value()) << "the candidate went before the device was registered";
    // The kept candidate has to name the very engine the merge installed, since that is the
    // identity still waiting to be registered.
    EXPECT_EQ((*kept)->device, installed->text());
    // An unregistered engine must still be let into the drive loop, or nothing would register it
    // later.
    EXPECT_TRUE(drive_admitted(other.three()));

    // Once the relay takes registrations again, a pass registers the engine
    // and sends the note.
    service.relay().clear_faults();
    const auto steps = product_steps(service.base());
    // A single pass on the other device takes the rows from 1 to 2. The first device then needs
    // passes of its own to fetch the note.
    auto driven = steps.drive(other.three());
    ASSERT_TRUE(driven) << driven.error().error.display();
    EXPECT_EQ(service.relay().model().device_rows(auth::testing::kUser).size(), 2u);
    for (int pass = 0; pass < 8 && !holds_note(*notebook); ++pass) {
        auto first = steps.drive(three());
        ASSERT_TRUE(first) << first.error().error.display();
    }
    EXPECT_TRUE(holds_note(*notebook)) << "the recovered device's note never reached the account";
}

TEST_F(RecoverTest, a_code_that_does_not_open_the_account_changes_nothing) {
    std::string check_typo = code;
    // Becomes 0, or 1 if it was 0 already, so the last symbol is sure to change while the rest
    // stays right.
    check_typo.back() = check_typo.back() == '0' ? '1' : '0';
    std::array<std::uint8_t, 16> foreign{};
    foreign.fill(5);
    // Formatted by the code type itself, so its check symbol is correct and it fails only at
    // opening the account.
    const std::string foreign_code = quorvane_sync::crypto::recovery::RecoveryCode::of(foreign).format();

    struct Case {
        const char* name;
        std::string typed;
        const char* outcome;
        // How the sentence for the person must begin. The one for text that is no code ends in a
        // colon and goes on with more, so the test below compares the start only.
        std::string detail;
    };
    const Case cases[] = {
        {"only the check symbol differs", check_typo, "typo", kCodeHasTypo},
        {"not a code at all", "QV1-hello", "typo", kNotACode},
        {"a code of another account", foreign_code, "wrongCode", kCodeDoesNotOpen},
    };
    // Taken once, before the first attempt, so each of the three is compared with the untouched
    // keyset. They all run on the same device, and anything one leaves behind would show up in the
    // checks of the next.
    const auto keyset_before = keyset();
    ASSERT_TRUE(keyset_before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEnableDto answer = recover_on_other(c.typed);
        EXPECT_EQ(answer.outcome, c.outcome);
        ASSERT_TRUE(answer.detail);
        // rfind with position 0 can match at the very start only, which makes this a prefix test.
        EXPECT_EQ(answer.detail->rfind(c.detail, 0), 0u) << *answer.detail;
        EXPECT_FALSE(answer.recovery_code);
        EXPECT_FALSE(answer.changed);
        EXPECT_EQ(keyset(), keyset_before) << "the keyset changed";
        EXPECT_EQ(service.relay().model().device_rows(auth::testing::kUser).size(), 1u);
        auto candidate = sync::candidate::entry(other.notebook->path(), auth::testing::kUser);
        ASSERT_TRUE(candidate);
        EXPECT_FALSE(candidate->has_value()) << "this attempt's candidate stays behind";
        auto device_key = auth::load_device_key(other.auth->keychain(), *account_id(*other.auth));
        ASSERT_TRUE(device_key);
        // No device key may remain either: a key without a wrap in the keyset would open nothing.
        EXPECT_FALSE(device_key->has_value());
        EXPECT_EQ(other.sync->drive_memory().flows_under_way(), 0u);
    }
    // The typed codes reached no log line.
    const auto log = diag::installed()->folder() / "diagnostic.log";
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first four characters, "QV1-", are cut off, so a code logged without its prefix would be
    // found as well.
    for (const std::string& typed : {code, foreign_code}) EXPECT_EQ(text.find(typed.substr(4)), std::string::npos);
}

TEST_F(RecoverTest, nobody_signed_in_is_told_to_sign_in) {
    // Only the other device signs out; the account and its code remain good, so the refusal comes
    // from the missing session alone.
    other.auth->sign_out_locally();
    // Called directly, because recover_on_other() would count the expected error as a failure.
    auto answer = recover_with(States{other.notebook, other.sync, other.auth}, code, service.base());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), error::BridgeError::sync_gated(kSignInToRecover).display());
}

}  // namespace
}  // namespace quorvane::sync_client::testing
