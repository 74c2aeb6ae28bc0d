// Pairing's outcome words: what each relay, pairing and drive error answers,
// and what the two rewriting commands let through.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sync_client/hub/pair_failure.hpp"

namespace quorvane::sync_client {
namespace {

using error::BridgeError;
using quorvane_sync::SyncError;
using quorvane_sync::backup::BackupRefusal;
using quorvane_sync::pairing::PairError;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;
using Kind = RelayError::Kind;

// Answers are compared as serialized text, so key order matters as well as the values.
std::string answer_json(const BridgeError& error) { return error.serialize().dump(); }

// nlohmann::json sorts its keys, which puts "kind" ahead of "message" in the expected text.
std::string pairing_answer_json(std::string_view message) {
    return nlohmann::json{{"kind", "pairing"}, {"message", message}}.dump();
}

// Walks the enum by number, so it relies on the values running from 0 without gaps and on
// NotSetUpForBackup being the last. A value added after that one would not be visited.
TEST(PairFailure, every_value_answers_a_word_of_its_own_as_kind_pairing) {
    std::set<std::string> seen;
    for (int at = 0; at <= static_cast<int>(PairFailure::NotSetUpForBackup); ++at) {
        const auto failure = static_cast<PairFailure>(at);
        const BridgeError error = to_bridge(failure);
        EXPECT_EQ(answer_json(error), pairing_answer_json(pair_word(failure)));
        seen.insert(std::string(pair_word(failure)));
    }
    // The set drops duplicates, so 15 means that no two values share a word. A new value inside
    // the range needs this count raised.
    EXPECT_EQ(seen.size(), 15u);
}

struct PairRelayCase {
    RelayError error;
    const char* word;
};

// Sends each relay error along three routes, bare, inside a pairing error and inside a drive
// error, and expects the same word from all of them. A general rate limit with its 30 answers
// "unreachable"; only PairRateLimited answers "rateLimited".
TEST(PairFailure, relay_errors_answer_their_words_and_the_rest_is_a_mismatch) {
    const std::vector<PairRelayCase> cases = {
        {RelayError::of(Kind::Unauthorized), "signedOut"},
        {RelayError::of(Kind::UnknownDevice), "signedOut"},
        {RelayError::of(Kind::SyncClosed), "syncClosed"},
        {RelayError::of(Kind::PairSessionGone), "expired"},
        {RelayError::of(Kind::PairSessionAnswered), "alreadyAnswered"},
        {RelayError::of(Kind::PairRateLimited), "rateLimited"},
        {RelayError::rate_limited(30), "unreachable"},
        {RelayError::of(Kind::Unavailable), "unreachable"},
        {RelayError::transport("connection reset"), "unreachable"},
        {RelayError::malformed("not json"), "mismatch"},
        {RelayError::generation_conflict(3), "mismatch"},
        {RelayError::of(Kind::PairNotConfirmed), "mismatch"},
        {RelayError::relay_behind("behind"), "mismatch"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the expectations in the loop share their
        // source lines.
        SCOPED_TRACE(c.error.debug());
        EXPECT_EQ(answer_json(relay_err(c.error)), pairing_answer_json(c.word));
        EXPECT_EQ(answer_json(pair_err(PairError::from_relay(c.error))), pairing_answer_json(c.word));
        EXPECT_EQ(pair_word(of_drive(DriveError(c.error))), c.word);
    }
}

// The limit of 5 survives where the answer is a BridgeError, which can carry a number. of_drive
// returns a bare PairFailure with no room for it, so there the same error becomes a mismatch.
TEST(PairFailure, a_device_limit_keeps_its_limit_from_the_relay_or_inside_a_pairing_error_but_not_inside_a_drive) {
    const auto full = RelayError::device_limit(5);
    const std::string at_limit = R"({"kind":"pairing","limit":5,"message":"deviceLimit"})";
    EXPECT_EQ(answer_json(relay_err(full)), at_limit);
    EXPECT_EQ(answer_json(pair_err(PairError::from_relay(full))), at_limit);
    EXPECT_EQ(of_drive(DriveError(full)), PairFailure::Mismatch);
}

// "expired" here matches the word for the relay's PairSessionGone, so the front end sees one
// outcome for both. The 4 of a raced keyset does not reach the answer. DigitsDiffer shares
// "mismatch" with errors that leave the slot filled, although pair_failed empties the slot for it,
// so the word alone does not tell whether the pairing still exists.
TEST(PairFailure, pairing_errors_of_the_protocol_answer_their_words) {
    using PK = PairError::Kind;
    const std::vector<std::pair<PairError, const char*>> cases = {
        {PairError::of(PK::Expired), "expired"},
        {PairError::of(PK::NotConfirmed), "notConfirmedYet"},
        {PairError::keyset_raced(4), "couldNotFinish"},
        {PairError{PK::Code, {}, {}, "bad checksum", 0}, "mismatch"},
        {PairError::session("wrong role"), "mismatch"},
        {PairError::of(PK::NonContributory), "mismatch"},
        {PairError::from_crypto(quorvane_sync::crypto::CryptoError::of(
             quorvane_sync::crypto::CryptoError::Kind::NotAuthentic)),
         "mismatch"},
        {PairError::of(PK::DigitsDiffer), "mismatch"},
        {PairError::of(PK::WrongAccount), "mismatch"},
    };
    for (const auto& [error, expected] : cases) {
        SCOPED_TRACE(error.debug());
        EXPECT_EQ(answer_json(pair_err(error)), pairing_answer_json(expected));
    }
}

// Covers the mapping pairing_refusal uses when the backup guard turns a notebook away. RelayBehind
// as a backup refusal means not set up, whereas the relay error of similar name in the table above
// is a mismatch.
TEST(PairFailure, a_backup_refusal_answers_by_whose_backup_it_is) {
    const std::vector<std::pair<BackupRefusal, PairFailure>> cases = {
        {BackupRefusal::OtherAccount, PairFailure::NotThisAccountsBackup},
        {BackupRefusal::SignedOut, PairFailure::SignedOut},
        {BackupRefusal::SessionUnknown, PairFailure::NotSetUpForBackup},
        {BackupRefusal::KeyMismatch, PairFailure::NotSetUpForBackup},
        {BackupRefusal::RelayBehind, PairFailure::NotSetUpForBackup},
    };
    for (const auto& [refusal, expected] : cases) {
        SCOPED_TRACE(quorvane_sync::backup::refusal_name(refusal));
        EXPECT_EQ(of_refusal(refusal), expected);
        // The same refusal wrapped in a drive error must keep its meaning instead of falling into
        // the general local failure.
        EXPECT_EQ(of_drive(DriveError(SyncError(SyncError::NotBackupAccount{refusal}))), expected);
    }
    // Any other failure of a drive is a local step that did not finish.
    EXPECT_EQ(of_drive(DriveError(SyncError(SyncError::NotInstalled{}))), PairFailure::CouldNotFinish);
    // The error kind alone does not decide the word: NotAuthentic is a mismatch inside a pairing
    // error but an unfinished local step inside a drive.
    EXPECT_EQ(of_drive(DriveError(quorvane_sync::crypto::CryptoError::of(
                  quorvane_sync::crypto::CryptoError::Kind::NotAuthentic))),
              PairFailure::CouldNotFinish);
}

// Pairing and lock answers must pass through unchanged, including the limit of 3. The lock's
// "cancelled" keeps its own kind, so it stays distinct from a pairing answer with that word.
TEST(PairFailure, the_command_rewrite_leaves_only_pairing_and_lock_answers) {
    EXPECT_EQ(answer_json(rewrite_for_pairing(BridgeError::pairing("expired"))), pairing_answer_json("expired"));
    EXPECT_EQ(answer_json(rewrite_for_pairing(BridgeError::pairing_at_limit(3))),
              answer_json(BridgeError::pairing_at_limit(3)));
    EXPECT_EQ(answer_json(rewrite_for_pairing(BridgeError::lock("cancelled"))), answer_json(BridgeError::lock("cancelled")));
    // Every other kind turns into a pairing answer, and its own text, such as "disk I/O error", is
    // replaced by the word. A refused sign-in counts as "unreachable"; only the sync gate answers
    // "signedOut".
    const std::vector<std::pair<BridgeError, const char*>> cases = {
        {BridgeError::network("reset"), "unreachable"},
        {BridgeError::offline("could not reach the server"), "unreachable"},
        {BridgeError::auth("refused"), "unreachable"},
        {BridgeError::session_not_renewed("no"), "unreachable"},
        {BridgeError::sync_gated("sign in to sync"), "signedOut"},
        {BridgeError::sync("relay: malformed"), "couldNotFinish"},
        {BridgeError::storage("disk I/O error"), "couldNotFinish"},
        {BridgeError::busy("this device is signing out"), "couldNotFinish"},
        {BridgeError::sync_closed(), "syncClosed"},
        {BridgeError::retired_identity("retired"), "couldNotFinish"},
    };
    for (const auto& [error, expected] : cases) {
        SCOPED_TRACE(error.debug());
        EXPECT_EQ(answer_json(rewrite_for_pairing(error)), pairing_answer_json(expected));
    }
}

}  // namespace
}  // namespace quorvane::sync_client
