/*
 * Turns errors from the sync library, the local bridge and session renewal into health words, and
 * decides which words stop the loop. `classify` chooses by error family through `relay_word`,
 * `local_word` and `unopened`, and what none of them names ends as "unexpected", the one word
 * given a detail here. The smaller builders fix the word by where the failure arose.
 * `GarbledAnswers` is the only part with state: it takes a failure that already has its word and
 * may soften it, so it comes after `classify`.
 */
#include "sync_client/hub/health.hpp"

#include <array>

#include "sync/drive_errors.hpp"

namespace quorvane::sync_client {

namespace {

using quorvane_sync::SyncError;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;
using Kind = RelayError::Kind;

const char* relay_word(const RelayError& error) {
    switch (error.kind) {
        // Both words halt the loop, but only "cutOff" stands for the session ending and the synced
        // data being forgotten, so the cut off case is told apart first.
        case Kind::Unauthorized: return error.is_cut_off() ? health::kCutOff : health::kUnauthorized;
        case Kind::UnknownDevice: return health::kUnknownDevice;
        case Kind::SyncClosed: return health::kSyncClosed;
        // These four share "offline", which `halts` does not list, so none of them stops the loop.
        case Kind::CursorGone:
        case Kind::GenerationConflict:
        case Kind::RateLimited:
        case Kind::Transport: return health::kOffline;
        case Kind::QuotaExceeded: return health::kQuotaExceeded;
        case Kind::DeviceLimit: return health::kDeviceLimit;
        case Kind::TooLarge: return health::kTooLarge;
        case Kind::Unavailable: return health::kServerFailed;
        case Kind::RelayBehind: return health::kRelayBehind;
        case Kind::Malformed: return health::kRelayGarbled;
        default: return health::kUnexpected;
    }
}

const char* local_word(const SyncError& error) {
    // One library error covers two cases, and the refusal inside separates them: "relayBehind"
    // halts the loop, "notBackupAccount" does not.
    if (const auto* behind = error.get_if<SyncError::NotBackupAccount>()) {
        return behind->refusal == quorvane_sync::backup::BackupRefusal::RelayBehind ? health::kRelayBehind
                                                                                    : health::kNotBackupAccount;
    }
    if (const auto* row = error.get_if<SyncError::MalformedRow>()) {
        return row->row == quorvane_sync::NotebookRow::Note ? health::kUnreadableNote : health::kUnreadableCategory;
    }
    // The quota case halts the loop; the other is "offline", so passes go on being tried.
    if (const auto* behind = error.get_if<SyncError::NotCaughtUp>())
        return behind->over_quota ? health::kQuotaExceeded : health::kOffline;
    return health::kUnexpected;
}

// What fails when a served op or page does not open under the account's
// key: its seal, its padding, the op inside, or an id that is not its own.
bool unopened(const quorvane_sync::crypto::CryptoError& error) {
    using CryptoKind = quorvane_sync::crypto::CryptoError::Kind;
    // A kind not listed here stays "unexpected" in `classify` and so gets a detail.
    switch (error.kind) {
        case CryptoKind::Truncated:
        case CryptoKind::NotAuthentic:
        case CryptoKind::PaddingHeader:
        case CryptoKind::PaddingNonZero:
        case CryptoKind::PaddingBucket:
        case CryptoKind::Op:
        case CryptoKind::IdemMismatch: return true;
        default: return false;
    }
}

bool is_name_token(std::string_view token) {
    if (token.empty()) return false;
    for (char c : token) {
        // Plain range tests, so neither the locale nor a negative char lets another byte through.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) return false;
    }
    return true;
}

}  // namespace

bool halts(std::string_view word) {
    // The size must match the list: with fewer entries than 9 the rest would be empty views, and
    // an empty word would halt the loop.
    static constexpr std::array<std::string_view, 9> kHalting = {
        health::kUnexpected,    health::kDeviceLimit,    health::kRelayBehind,        health::kUnauthorized,
        health::kQuotaExceeded, health::kUnreadableNote, health::kUnreadableCategory, health::kRelayUnopenable,
        health::kCutOff};
    for (std::string_view halting : kHalting)
        if (word == halting) return true;
    return false;
}

// For example `Sync("saving the stash")` gives "Sync.saving": the empty piece between "(" and the
// quote is skipped, and the loop ends at two names.
std::string error_name(std::string_view debug) {
    static constexpr std::string_view kCuts = "(){}, \"";
    std::string name;
    int kept = 0;
    std::size_t at = 0;
    while (at < debug.size() && kept < 2) {
        const std::size_t end = debug.find_first_of(kCuts, at);
        const std::string_view token = debug.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? debug.size() : end + 1;
        if (token.empty()) continue;
        // A piece with any other character ends the name instead of being skipped: `Storage {
        // code: 5 }` gives "Storage", because "code:" holds a colon.
        if (!is_name_token(token)) break;
        if (kept++) name += '.';
        name += token;
    }
    return name;
}

DriveFailure classify(const DriveError& error) {
    const char* word = health::kUnexpected;
    std::optional<std::uint32_t> limit;
    if (const auto* relay = error.get_if<DriveError::Relay>()) {
        word = relay_word(relay->error);
        if (relay->error.kind == Kind::DeviceLimit) limit = static_cast<std::uint32_t>(relay->error.value);
    } else if (const auto* local_error = error.get_if<DriveError::Local>()) {
        word = local_word(local_error->error);
    } else if (const auto* sealed = error.get_if<DriveError::Crypto>(); sealed && unopened(sealed->error)) {
        word = health::kRelayUnopenable;
    }
    std::optional<std::string> detail;
    // Tested on the final word, since "unexpected" can come from the starting value or from either
    // helper. The view makes this a comparison of text, not of addresses.
    if (std::string_view(word) == health::kUnexpected) detail = error_name(error.debug());
    return DriveFailure{word, sync::from_drive(error), std::move(detail), limit};
}

DriveFailure local(const BridgeError& error) {
    return DriveFailure{health::kUnexpected, error, error_name(error.debug()), std::nullopt};
}

DriveFailure not_driven(BridgeError error) {
    return DriveFailure{health::kNotDriven, std::move(error), std::nullopt, std::nullopt};
}

DriveFailure join_failure(BridgeError error) {
    return DriveFailure{health::kOffline, std::move(error), std::nullopt, std::nullopt};
}

DriveFailure account_changed() { return not_driven(BridgeError::sync("the account changed during the check")); }

DriveFailure client_failure(const BridgeError& error) {
    const char* word = health::kOffline;
    if (error.is(BridgeError::Variant::SessionNotRenewed)) word = health::kServerFailed;
    if (error.is(BridgeError::Variant::SyncGated)) word = health::kUnauthorized;
    return DriveFailure{word, error, std::nullopt, std::nullopt};
}

// With garbled failures at 0, 5, 10 and 15 minutes, the first three answer "serverFailed", the
// third because only 10 minutes have passed, and the fourth keeps "relayGarbled". A failure with
// another word returns before the lock and neither counts nor ends the run.
DriveFailure GarbledAnswers::judge(DriveFailure failure, std::chrono::steady_clock::time_point now) {
    if (failure.health != health::kRelayGarbled) return failure;
    std::lock_guard hold(mutex_);
    if (passes_ == 0) since_ = now;
    // The count stops at the threshold, so it cannot wrap to 0 and restart `since_` in the middle
    // of a run.
    if (passes_ < kGarbledPasses) ++passes_;
    if (passes_ >= kGarbledPasses && now - since_ >= kGarbledSpan) return failure;
    failure.health = health::kServerFailed;
    return failure;
}

void GarbledAnswers::clear() {
    std::lock_guard hold(mutex_);
    // `since_` can stay as it is: a count of 0 makes the next garbled failure write it anew.
    passes_ = 0;
}

RelayError relay_error_for(auth::NotRenewed failed) {
    switch (failed.reason) {
        // Read by `relay_word` as "serverFailed", the word `client_failure` also gives a session
        // that was not renewed; the transport errors below read as "offline".
        case auth::NotRenewed::NotConfirmed: return RelayError::of(Kind::Unavailable);
        case auth::NotRenewed::KeychainRefused:
            return RelayError::transport("the keychain did not hand over the session");
        default: return RelayError::transport("the session could not be renewed: no reply");
    }
}

}  // namespace quorvane::sync_client
