// One checked cycle: the refusals before it starts, the health words of its
// failures, the one renewal after a 401 and the account that changed during
// the check. The relay client is the signed-in session's against the service
// fake, and the pass is the library's; what goes wrong is the relay's and the
// account routes' own faults.
#include "sync_client/drive/cycle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "sync_client/hub/neighbours.hpp"
#include "auth/key_slots.hpp"
#include "sync/candidate.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "relay_routes.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;
using quorvane::testing::RelayFault;
using quorvane::testing::RelayRoute;
using quorvane_sync::SyncError;
using quorvane_sync::backup::BackupRefusal;
using quorvane_sync::crypto::CryptoError;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;

TEST(SyncHealth, every_error_has_its_word_and_only_names_reach_the_detail) {
    struct Case {
        DriveError error;
        const char* word;
        std::optional<std::string> detail;
        std::optional<std::uint32_t> limit;
    };
    const Case cases[] = {
        {RelayError::of(RelayError::Kind::Unauthorized), health::kUnauthorized, std::nullopt, std::nullopt},
        {RelayError::of(RelayError::Kind::UnknownDevice), health::kUnknownDevice, std::nullopt, std::nullopt},
        {RelayError::of(RelayError::Kind::SyncClosed), health::kSyncClosed, std::nullopt, std::nullopt},
        {RelayError::transport("no route to 10.0.0.1"), health::kOffline, std::nullopt, std::nullopt},
        {RelayError::rate_limited(30), health::kOffline, std::nullopt, std::nullopt},
        // Cut off by another device: told apart from a refused sign-in.
        {RelayError::cut_off(), health::kCutOff, std::nullopt, std::nullopt},
        {RelayError::quota_exceeded(10, 10), health::kQuotaExceeded, std::nullopt, std::nullopt},
        {RelayError::device_limit(5), health::kDeviceLimit, std::nullopt, 5u},
        {RelayError::too_large(1024), health::kTooLarge, std::nullopt, std::nullopt},
        {RelayError::of(RelayError::Kind::Unavailable), health::kServerFailed, std::nullopt, std::nullopt},
        {RelayError::relay_behind("behind by 3"), health::kRelayBehind, std::nullopt, std::nullopt},
        {SyncError(SyncError::NotBackupAccount{BackupRefusal::RelayBehind}), health::kRelayBehind, std::nullopt,
         std::nullopt},
        {SyncError(SyncError::NotBackupAccount{BackupRefusal::OtherAccount}), health::kNotBackupAccount, std::nullopt,
         std::nullopt},
        {SyncError(SyncError::MalformedRow{quorvane_sync::NotebookRow::Note, std::nullopt}), health::kUnreadableNote,
         std::nullopt, std::nullopt},
        {SyncError(SyncError::MalformedRow{quorvane_sync::NotebookRow::Category, std::nullopt}),
         health::kUnreadableCategory, std::nullopt, std::nullopt},
        {SyncError(SyncError::NotCaughtUp{true}), health::kQuotaExceeded, std::nullopt, std::nullopt},
        {SyncError(SyncError::NotCaughtUp{false}), health::kOffline, std::nullopt, std::nullopt},
        // A relay answer that broke the protocol is named in words, never by its code.
        {RelayError::malformed("secret body text"), health::kRelayGarbled, std::nullopt, std::nullopt},
        {SyncError::corrupt("row 12 holds ada@example.com"), health::kUnexpected, "Local.Corrupt", std::nullopt},
        // A served op that does not open: named in words, never by its code.
        {CryptoError::of(CryptoError::Kind::NotAuthentic), health::kRelayUnopenable, std::nullopt, std::nullopt},
        {CryptoError::of(CryptoError::Kind::IdemMismatch), health::kRelayUnopenable, std::nullopt, std::nullopt},
        {CryptoError::truncated(16, 3), health::kRelayUnopenable, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const DriveFailure failure = classify(c.error);
        EXPECT_EQ(failure.health, c.word) << c.error.debug();
        EXPECT_EQ(failure.detail, c.detail) << c.error.debug();
        EXPECT_EQ(failure.limit, c.limit) << c.error.debug();
    }
    // A crypto failure: its variant name, never the text it carries.
    const DriveFailure crypto = classify(CryptoError::keyset("short buffer"));
    EXPECT_EQ(crypto.health, health::kUnexpected);
    ASSERT_TRUE(crypto.detail);
    EXPECT_EQ(crypto.detail->rfind("Crypto.", 0), 0u) << *crypto.detail;
    EXPECT_EQ(crypto.detail->find("short"), std::string::npos) << *crypto.detail;
    EXPECT_EQ(local(BridgeError::storage("database is locked")).detail, "Storage.database");
    EXPECT_EQ(error_name("Busy(\"the notebook is being emptied\")"), "Busy.the");
    EXPECT_EQ(error_name("Relay(Transport { text: \"x\" })"), "Relay.Transport");
    EXPECT_EQ(error_name("Sync(\"é\")"), "Sync");
}

TEST(SyncHealth, the_halting_words) {
    for (const char* word : {health::kUnexpected, health::kDeviceLimit, health::kRelayBehind, health::kUnauthorized,
                             health::kQuotaExceeded, health::kUnreadableNote, health::kUnreadableCategory,
                             health::kRelayUnopenable, health::kCutOff})
        EXPECT_TRUE(halts(word)) << word;
    for (const char* word : {health::kNotDriven, health::kOffline, health::kSyncClosed, health::kUnknownDevice,
                             health::kTooLarge, health::kServerFailed, health::kNotBackupAccount, health::kOk,
                             health::kRelayGarbled, health::kReceiving, ""})
        EXPECT_FALSE(halts(word)) << word;
}

TEST(SyncHealth, answers_breaking_the_protocol_read_as_garbled_only_after_three_passes_over_fifteen_minutes) {
    using std::chrono::minutes;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const DriveFailure garbled = classify(RelayError::malformed("`ops` is not an array"));
    const DriveFailure offline = classify(RelayError::transport("no route"));
    struct Step {
        minutes at;
        bool garbled;     // else an offline pass; `good` a good pass
        bool good;
        const char* word; // what the status says after it (good passes: none)
    };
    const Step steps[] = {
        {minutes(0), true, false, health::kServerFailed},
        {minutes(1), true, false, health::kServerFailed},
        {minutes(2), true, false, health::kServerFailed},   // three passes, but within two minutes
        {minutes(3), false, false, health::kOffline},       // another fault keeps the run
        {minutes(15), true, false, health::kRelayGarbled},  // the run spans fifteen minutes
        {minutes(16), true, false, health::kRelayGarbled},
        {minutes(17), false, true, ""},                     // a good pass ends the run
        {minutes(40), true, false, health::kServerFailed},
        {minutes(56), true, false, health::kServerFailed},  // sixteen minutes, two passes
        {minutes(57), true, false, health::kRelayGarbled},
    };
    GarbledAnswers run;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at.count());
        if (s.good) {
            run.clear();
            continue;
        }
        const DriveFailure judged = run.judge(s.garbled ? garbled : offline, t0 + s.at);
        EXPECT_EQ(judged.health, s.word);
        EXPECT_EQ(judged.detail, std::nullopt) << "no error code reaches the page";
        EXPECT_FALSE(halts(judged.health));
    }
}

TEST(SyncHealth, a_page_that_will_not_open_stops_sync_only_when_it_fails_at_one_place_over_fifteen_minutes) {
    using std::chrono::minutes;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const DriveFailure unopened = classify(CryptoError::of(CryptoError::Kind::NotAuthentic));
    const DriveFailure offline = classify(RelayError::transport("no route"));
    const std::optional<std::string> here = "1.40", there = "1.52";
    struct Step {
        minutes at;
        const DriveFailure* failure;  // none: a good pass
        std::optional<std::string> place;
        const char* word;             // what the status says after it
    };
    const Step steps[] = {
        {minutes(0), &unopened, here, health::kServerFailed},
        {minutes(1), &unopened, here, health::kServerFailed},
        {minutes(2), &unopened, here, health::kServerFailed},    // three passes, but within two minutes
        {minutes(3), &offline, here, health::kOffline},          // another fault keeps the run
        {minutes(15), &unopened, here, health::kRelayUnopenable}, // the same place for fifteen minutes
        {minutes(16), &unopened, there, health::kServerFailed},  // another place starts again
        {minutes(31), &unopened, there, health::kServerFailed},  // two passes there
        {minutes(32), &unopened, there, health::kRelayUnopenable},
        {minutes(33), nullptr, std::nullopt, ""},                // a good pass ends the run
        {minutes(50), &unopened, there, health::kServerFailed},
        {minutes(70), &unopened, std::nullopt, health::kServerFailed},  // an unknown place never stops sync
        {minutes(90), &unopened, std::nullopt, health::kServerFailed},
        {minutes(99), &unopened, std::nullopt, health::kServerFailed},
    };
    UnopenedPages run;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at.count());
        if (!s.failure) {
            run.clear();
            continue;
        }
        const DriveFailure judged = run.judge(*s.failure, s.place, t0 + s.at);
        EXPECT_EQ(judged.health, s.word);
        EXPECT_EQ(judged.detail, std::nullopt) << "no error code reaches the page";
        EXPECT_EQ(halts(judged.health), std::string_view(s.word) == health::kRelayUnopenable);
    }
}

// Neighbours that run `during_consent` once, inside the admission's consent
// read: between the check's first look at the session and its client.
class ConsentReadNeighbours final : public Neighbours {
public:
    std::function<void()> during_consent;
    bool has_consent(const std::filesystem::path& notebook) override {
        if (auto once = std::exchange(during_consent, nullptr)) once();
        return Neighbours::has_consent(notebook);
    }
};

class CycleTest : public ClientTest {
protected:
    void keep_key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(9);
        ASSERT_TRUE(auth::store_account_key(state->keychain(), *account_id(*state), AccountKey::of(bytes)));
    }
    void consent() { std::ofstream(beside(kConsentMarker)) << "yes\n"; }
    CycleResult drive() { return drive_checked(three(), service.base()); }
    // The device id `install_engine` installs under.
    static std::string turn_on_engine_id() { return "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA"; }
    std::size_t renewals() const { return service.requests("/auth/refresh").size(); }
    // A pass of a device the relay does not know yet begins with its look
    // at the account's devices: one such call for each pass run.
    std::size_t passes_run() { return service.relay().calls(quorvane::testing::RelayRoute::Devices); }
};

TEST_F(CycleTest, the_refusals_before_a_pass_come_in_their_order) {
    const auto refusal = [this] {
        auto checked = drive_preflight(three());
        if (checked) return std::string("admitted");
        EXPECT_EQ(checked.error().health, health::kNotDriven);
        return checked.error().error.display();
    };
    const auto text = [](const char* message) { return BridgeError::sync(message).display(); };
    EXPECT_EQ(refusal(), text(kNotJoined)) << "nobody signed in";
    sign_in();
    EXPECT_EQ(refusal(), text(kNotJoined)) << "no account key";
    keep_key();
    EXPECT_EQ(refusal(), text(kNotEnabled));
    install_engine();
    EXPECT_EQ(refusal(), text(kNoConsent));
    consent();
    ASSERT_TRUE(set_paused(notebook->path(), true));
    EXPECT_EQ(refusal(), text(kPaused));
    ASSERT_TRUE(set_paused(notebook->path(), false));
    EXPECT_EQ(refusal(), "admitted");
}

TEST_F(CycleTest, an_engine_the_relay_does_not_know_yet_is_driven_only_as_its_turn_ons_candidate) {
    sign_in();
    install_engine();
    const std::string account = *state->user_id();
    const std::string engine = turn_on_engine_id();
    EXPECT_FALSE(drive_admitted(three())) << "no turn-on chose this engine";
    ASSERT_TRUE(sync::candidate::remember(notebook->path(), account, "7C8D9EA0-B1C2-4D3E-8F4A-5B6C7D8E9FA0"));
    EXPECT_FALSE(drive_admitted(three())) << "the candidate names another device";
    ASSERT_TRUE(sync::candidate::remember(notebook->path(), account, engine));
    EXPECT_TRUE(drive_admitted(three()));
    // Registered with the relay, the notebook is driven without one.
    ASSERT_TRUE(sync::candidate::forget(notebook->path(), account));
    enrol();
    EXPECT_TRUE(drive_admitted(three()));
}

TEST_F(CycleTest, a_401_with_a_renewable_session_runs_the_pass_once_more) {
    ASSERT_NO_FATAL_FAILURE(sign_in_bound());
    service.relay().fault(RelayRoute::Devices, RelayFault::status_of(401));
    auto result = drive();
    ASSERT_TRUE(result) << result.error().health;
    EXPECT_EQ(passes_run(), 2u);
    EXPECT_EQ(renewals(), 1u);
    EXPECT_EQ(sync->drive_memory().cycles_begun(), 2u);
}

TEST_F(CycleTest, a_second_401_is_unauthorized_and_halts) {
    ASSERT_NO_FATAL_FAILURE(sign_in_bound());
    service.relay().fault(RelayRoute::Devices, RelayFault::status_of(401).calls(2));
    auto result = drive();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().health, health::kUnauthorized);
    EXPECT_EQ(passes_run(), 2u);
    EXPECT_EQ(renewals(), 1u) << "one renewal only";
    ASSERT_TRUE(sync->settle_failure(sync->starts(), result.error()));
    EXPECT_TRUE(sync->runtime().halted);
}

TEST_F(CycleTest, an_epoch_moved_during_the_check_drives_nothing) {
    ASSERT_NO_FATAL_FAILURE(sign_in_bound());
    // Signed out and in again while the check reads the consent.
    auto neighbours = std::make_shared<ConsentReadNeighbours>();
    neighbours->during_consent = [this] {
        state->sign_out_locally();
        sign_in();
    };
    sync->adopt_neighbours(neighbours);
    auto result = drive();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().health, health::kNotDriven);
    EXPECT_EQ(result.error().error.display(), BridgeError::sync("the account changed during the check").display());
    EXPECT_EQ(relay_requests(), 0u);
    // The runtime ignores it.
    EXPECT_TRUE(sync->settle_failure(sync->starts(), result.error()));
    EXPECT_EQ(sync->runtime().health, "");
}

std::size_t halted_lines() {
    std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::size_t n = 0;
    std::string line;
    while (std::getline(text, line)) n += line.find("halted") != std::string::npos;
    return n;
}

TEST_F(CycleTest, a_crypto_failure_halts_with_its_name_and_one_warning) {
    ASSERT_NO_FATAL_FAILURE(sign_in_bound());
    // The account's snapshot is sealed in a form this build does not know:
    // the first pass, which starts from it, cannot open it.
    quorvane::testing::FakeAccountRelay account = service.relay().model().account(auth::testing::kUser);
    quorvane_sync::relay::Bytes manifest(48, 0);
    manifest[0] = 2;
    ASSERT_TRUE(account.commit_snapshot(quorvane_sync::relay::CommitSnapshotRequest{manifest, {}, 0, 0, 0, 0}));
    auto result = drive();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().health, health::kUnexpected);
    ASSERT_TRUE(result.error().detail);
    EXPECT_EQ(result.error().detail->rfind("Crypto.", 0), 0u) << *result.error().detail;
    const std::size_t before = halted_lines();
    ASSERT_TRUE(sync->settle_failure(sync->starts(), result.error()));
    EXPECT_TRUE(sync->runtime().halted);
    EXPECT_EQ(sync->runtime().detail, result.error().detail);
    EXPECT_EQ(halted_lines(), before + 1);
    // Recorded again while still halted: no second line.
    ASSERT_TRUE(sync->settle_failure(sync->starts(), result.error()));
    EXPECT_EQ(halted_lines(), before + 1);
}

TEST_F(CycleTest, a_pass_without_a_client_is_classified_by_why) {
    ASSERT_NO_FATAL_FAILURE(sign_in_bound());
    // The token runs out within the pass's margin and the service refuses
    // the renewal: nobody is signed in any more when the client is made.
    advance(3'600'000 - 60'000);
    quorvane::testing::AuthAnswer refused;
    refused.status = 401;
    refused.body = R"({"error":"invalid refresh token"})";
    service.auth().script("/auth/refresh", refused);
    auto gated = checked_cycle(three(), service.base());
    ASSERT_FALSE(gated.result);
    EXPECT_EQ(gated.result.error().health, health::kUnauthorized);
    EXPECT_EQ(renewals(), 1u);
    EXPECT_EQ(relay_requests(), 0u);
    EXPECT_EQ(client_failure(BridgeError::session_not_renewed("x")).health, health::kServerFailed);
    EXPECT_EQ(client_failure(BridgeError::offline("could not reach the server")).health, health::kOffline);
}

}  // namespace
}  // namespace quorvane::sync_client
