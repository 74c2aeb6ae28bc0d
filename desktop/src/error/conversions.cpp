/*
 * Turns storage, sync, drive and pairing failures into BridgeError, so callers meet one error
 * type. Each function chooses a variant first and then its text, which is either the source's own
 * or a fixed phrase. from_drive relies on DriveLayerFailure::display to prefix the text with the
 * failing layer. No state is kept, so the functions can be called in any order.
 */
#include "error/conversions.hpp"

#include <sqlite3.h>

namespace quorvane::error {

// The caller's message wins; only an empty one falls back to SQLite's fixed text for the code, so
// (5, "") reads "database is locked".
BridgeError from_sqlite(int extended_code, std::string_view message) {
    if (!message.empty()) return BridgeError::storage(std::string(message));
    return BridgeError::storage(sqlite3_errstr(extended_code));
}

// The test uses the extended result code: the primary SQLITE_CONSTRAINT would not tell a refused
// commit from, say, a unique-key conflict.
BridgeError from_storage(const quorvane_storage::StorageError& source) {
    // The notebook's only commit hook refuses commits once the page check
    // has found the file damaged (quorvane_storage::PageCheck).
    if (source.sqlite_code() == SQLITE_CONSTRAINT_COMMITHOOK)
        return BridgeError::storage("the notebook file is damaged and is left as it is: the change was not saved");
    return BridgeError::storage(source.to_string());
}

BridgeError from_sync(SyncFailure source) {
    if (source.retired_sync_identity) return BridgeError::retired_identity(std::move(source.text));
    return BridgeError::sync(std::move(source.text));
}

std::string DriveLayerFailure::display() const {
    switch (layer) {
        case Layer::Local: return "local: " + text;
        // This layer's words sit in the nested relay value; filling the outer text instead would
        // leave a bare "relay: ".
        case Layer::Relay: return "relay: " + relay.text;
        case Layer::Crypto: return "crypto: " + text;
        case Layer::Snapshot: return "snapshot: " + text;
    }
    return text;
}

BridgeError from_drive(DriveLayerFailure source) {
    // The two special cases drop the relay's own text. Any other relay failure falls through and
    // keeps it: Other with "timeout" shows as "sync: relay: timeout".
    if (source.layer == DriveLayerFailure::Layer::Relay) {
        if (source.relay.which == RelayFailure::Case::Unauthorized)
            return BridgeError::sync_gated("sign in to sync");
        if (source.relay.which == RelayFailure::Case::SyncClosed) return BridgeError::sync_closed();
    }
    return BridgeError::sync(source.display());
}

BridgeError from_pair_failure(PairFailure source) {
    switch (source) {
        case PairFailure::Expired: return BridgeError::pairing("expired");
        case PairFailure::Mismatch: return BridgeError::pairing("mismatch");
        case PairFailure::AlreadyAnswered: return BridgeError::pairing("alreadyAnswered");
        case PairFailure::Unreachable: return BridgeError::pairing("unreachable");
        case PairFailure::RateLimited: return BridgeError::pairing("rateLimited");
        case PairFailure::CouldNotFinish: return BridgeError::pairing("couldNotFinish");
        case PairFailure::KeyKept: return BridgeError::pairing("keyKept");
        case PairFailure::SyncClosed: return BridgeError::pairing("syncClosed");
        case PairFailure::SignedOut: return BridgeError::pairing("signedOut");
        case PairFailure::NeedsConsent: return BridgeError::pairing("needsConsent");
        case PairFailure::NeedsDigits: return BridgeError::pairing("needsDigits");
        case PairFailure::NotConfirmedYet: return BridgeError::pairing("notConfirmedYet");
        case PairFailure::Cancelled: return BridgeError::pairing("cancelled");
        case PairFailure::NotThisAccountsBackup: return BridgeError::pairing("notThisAccountsBackup");
        case PairFailure::NotSetUpForBackup: return BridgeError::pairing("notSetUpForBackup");
    }
    // Reached only by a value outside the enumerators.
    return BridgeError::pairing("couldNotFinish");
}

}  // namespace quorvane::error
