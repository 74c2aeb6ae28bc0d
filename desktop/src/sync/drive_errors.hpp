// The sync library's errors as the command layer's relay and drive types:
// Unauthorized and SyncClosed keep their cases, every other relay failure is
// Other, and each carries the library's display text, so a failed pass
// answers the front end exactly as before.
#pragma once

#include "error/bridge_error.hpp"
#include "error/conversions.hpp"
#include "quorvane_sync/relay.hpp"

namespace quorvane::sync {

error::RelayFailure relay_case(const quorvane_sync::relay::RelayError& source);
error::DriveLayerFailure drive_case(const quorvane_sync::relay::DriveError& source);
error::BridgeError from_drive(const quorvane_sync::relay::DriveError& source);
// A sealing or opening failure answers as a pass whose cryptography failed.
error::BridgeError from_crypto(const quorvane_sync::crypto::CryptoError& source);

}  // namespace quorvane::sync
