// Conversions from the errors of other subsystems into BridgeError.
//
// The account service's errors convert in the account module. The small
// relay and drive types below carry exactly what the conversions look at;
// the sync library's own RelayError, DriveError and CryptoError convert
// into them in sync/drive_errors.hpp with the same answers, so the command layer
// sees one shape.
#pragma once

#include <optional>
#include <string>

#include <quorvane_storage/error.hpp>

#include "error/bridge_error.hpp"

namespace quorvane::error {

// The notebook storage layer (every SQLite failure) becomes Storage.
BridgeError from_sqlite(int extended_code, std::string_view message);
BridgeError from_storage(const quorvane_storage::StorageError& source);

// The sync library's error as the command layer looks at it (the library's
// own is quorvane_sync::SyncError; sync/notebook_engine.hpp converts it).
struct SyncFailure {
    bool retired_sync_identity = false;
    std::string text;  // its display text
};
BridgeError from_sync(SyncFailure source);

// A relay failure; only two of its cases are told apart here.
struct RelayFailure {
    enum class Case { Unauthorized, SyncClosed, Other };
    Case which = Case::Other;
    std::string text;
};

// A failure of one sync drive: which layer failed and that layer's text.
struct DriveLayerFailure {
    enum class Layer { Local, Relay, Crypto, Snapshot };
    Layer layer = Layer::Local;
    RelayFailure relay;  // when layer is Relay
    std::string text;  // the inner error's text otherwise
    std::string display() const;  // "local: ", "relay: ", "crypto: " or "snapshot: " + text
};
BridgeError from_drive(DriveLayerFailure source);

// A pairing outcome word.
enum class PairFailure {
    Expired,
    Mismatch,
    AlreadyAnswered,
    Unreachable,
    RateLimited,
    CouldNotFinish,
    KeyKept,
    SyncClosed,
    SignedOut,
    NeedsConsent,
    NeedsDigits,
    NotConfirmedYet,
    Cancelled,
    NotThisAccountsBackup,
    NotSetUpForBackup,
};
BridgeError from_pair_failure(PairFailure source);

}  // namespace quorvane::error
