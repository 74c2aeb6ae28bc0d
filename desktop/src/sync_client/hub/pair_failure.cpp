/*
 * Turns the errors met while pairing into PairFailure values and BridgeErrors, through switches
 * that keep no state. Relay errors share one table, pairing_word_of_relay: relay_err uses it after
 * taking DeviceLimit out, of_drive uses it as it is. pair_err hands its relay case to relay_err,
 * so a relay refusal gives the same answer bare or wrapped in a PairError. rewrite_for_pairing
 * works on errors that are already BridgeErrors and narrows them to pairing or lock answers.
 */
#include "sync_client/hub/pair_failure.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using quorvane_sync::backup::BackupRefusal;
using quorvane_sync::pairing::PairError;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;
using Kind = RelayError::Kind;

// The words shared by relay_err and of_drive; DeviceLimit is left to each.
PairFailure pairing_word_of_relay(Kind kind) noexcept {
    // The default also takes DeviceLimit: relay_err never lets it get this far, while of_drive
    // does and so answers Mismatch for it. A relay kind added later is a Mismatch too until it
    // gets a case here.
    switch (kind) {
        case Kind::Unauthorized:
        case Kind::UnknownDevice: return PairFailure::SignedOut;
        case Kind::SyncClosed: return PairFailure::SyncClosed;
        case Kind::PairSessionGone: return PairFailure::Expired;
        case Kind::PairSessionAnswered: return PairFailure::AlreadyAnswered;
        case Kind::PairRateLimited: return PairFailure::RateLimited;
        case Kind::RateLimited:
        case Kind::Unavailable:
        case Kind::Transport: return PairFailure::Unreachable;
        default: return PairFailure::Mismatch;
    }
}

}  // namespace

std::string_view pair_word(PairFailure failure) noexcept {
    // Left without a default, so a compiler that checks enum switches can point at a value that
    // has no word yet.
    switch (failure) {
        case PairFailure::Expired: return "expired";
        case PairFailure::Mismatch: return "mismatch";
        case PairFailure::AlreadyAnswered: return "alreadyAnswered";
        case PairFailure::Unreachable: return "unreachable";
        case PairFailure::RateLimited: return "rateLimited";
        case PairFailure::CouldNotFinish: return "couldNotFinish";
        case PairFailure::KeyKept: return "keyKept";
        case PairFailure::SyncClosed: return "syncClosed";
        case PairFailure::SignedOut: return "signedOut";
        case PairFailure::NeedsConsent: return "needsConsent";
        case PairFailure::NeedsDigits: return "needsDigits";
        case PairFailure::NotConfirmedYet: return "notConfirmedYet";
        case PairFailure::Cancelled: return "cancelled";
        case PairFailure::NotThisAccountsBackup: return "notThisAccountsBackup";
        case PairFailure::NotSetUpForBackup: return "notSetUpForBackup";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "couldNotFinish";
}

BridgeError to_bridge(PairFailure failure) { return error::from_pair_failure(failure); }

BridgeError relay_err(const RelayError& error) {
    // Has to come before the table, which would turn the limit into Mismatch and lose its number.
    if (error.kind == Kind::DeviceLimit) return BridgeError::pairing_at_limit(static_cast<std::uint32_t>(error.value));
    return to_bridge(pairing_word_of_relay(error.kind));
}

BridgeError pair_err(const PairError& error) {
    switch (error.kind) {
        case PairError::Kind::Relay: return relay_err(error.relay);
        case PairError::Kind::Expired: return to_bridge(PairFailure::Expired);
        case PairError::Kind::NotConfirmed: return to_bridge(PairFailure::NotConfirmedYet);
        case PairError::Kind::KeysetRaced: return to_bridge(PairFailure::CouldNotFinish);
        case PairError::Kind::Code:
        case PairError::Kind::Session:
        case PairError::Kind::NonContributory:
        case PairError::Kind::Crypto:
        case PairError::Kind::DigitsDiffer:
        case PairError::Kind::WrongAccount: return to_bridge(PairFailure::Mismatch);
    }
    return to_bridge(PairFailure::Mismatch);
}

PairFailure of_refusal(BackupRefusal refusal) noexcept {
    switch (refusal) {
        case BackupRefusal::OtherAccount: return PairFailure::NotThisAccountsBackup;
        case BackupRefusal::SignedOut: return PairFailure::SignedOut;
        default: return PairFailure::NotSetUpForBackup;
    }
}

PairFailure of_drive(const DriveError& error) noexcept {
    if (const auto* relay = error.get_if<DriveError::Relay>()) return pairing_word_of_relay(relay->error.kind);
    // A local error other than NotBackupAccount falls through to CouldNotFinish, as does a drive
    // error that is neither relay nor local.
    if (const auto* local = error.get_if<DriveError::Local>()) {
        if (const auto* refused = local->error.get_if<quorvane_sync::SyncError::NotBackupAccount>())
            return of_refusal(refused->refusal);
    }
    return PairFailure::CouldNotFinish;
}

BridgeError rewrite_for_pairing(BridgeError error) {
    using V = BridgeError::Variant;
    // Whatever to_bridge makes is of kind pairing and passes through the first cases, so rewriting
    // an error twice gives the same as once.
    switch (error.variant()) {
        case V::Pairing:
        case V::PairingAtLimit:
        case V::Lock: return error;
        case V::Network:
        case V::Offline:
        case V::Auth:
        case V::SessionNotRenewed: return to_bridge(PairFailure::Unreachable);
        case V::SyncGated: return to_bridge(PairFailure::SignedOut);
        // A relay that closed sync has a word of its own, whichever layer
        // turned its answer into the shared error.
        case V::SyncClosed: return to_bridge(PairFailure::SyncClosed);
        default: return to_bridge(PairFailure::CouldNotFinish);
    }
}

}  // namespace quorvane::sync_client
