/*
 * Translates the sync library's errors into the desktop's own types, layer by layer. drive_case
 * finds the layer that failed and leaves relay errors to relay_case; from_drive hands the outcome
 * to the error layer, and from_crypto joins the same path by first wrapping its error as a
 * DriveError.
 */
#include "sync/drive_errors.hpp"

namespace quorvane::sync {

error::RelayFailure relay_case(const quorvane_sync::relay::RelayError& source) {
    using Kind = quorvane_sync::relay::RelayError::Kind;
    error::RelayFailure out;
    out.which = source.kind == Kind::Unauthorized ? error::RelayFailure::Case::Unauthorized
                : source.kind == Kind::SyncClosed ? error::RelayFailure::Case::SyncClosed
                                                  : error::RelayFailure::Case::Other;
    out.text = source.message();
    return out;
}

error::DriveLayerFailure drive_case(const quorvane_sync::relay::DriveError& source) {
    using Library = quorvane_sync::relay::DriveError;
    using Layer = error::DriveLayerFailure::Layer;
    // If no branch below matches, this goes back with its default layer and no text.
    error::DriveLayerFailure out;
    if (const auto* local = source.get_if<Library::Local>()) {
        out.layer = Layer::Local;
        out.text = local->error.message();
    } else if (const auto* relay = source.get_if<Library::Relay>()) {
        out.layer = Layer::Relay;
        // A relay failure carries its text inside out.relay, and out.text is not set here, unlike
        // in the other layers.
        out.relay = relay_case(relay->error);
    } else if (const auto* crypto = source.get_if<Library::Crypto>()) {
        out.layer = Layer::Crypto;
        out.text = crypto->error.message();
    } else if (const auto* snapshot = source.get_if<Library::Snapshot>()) {
        out.layer = Layer::Snapshot;
        out.text = snapshot->error.message();
    }
    return out;
}

error::BridgeError from_drive(const quorvane_sync::relay::DriveError& source) {
    return error::from_drive(drive_case(source));
}

error::BridgeError from_crypto(const quorvane_sync::crypto::CryptoError& source) {
    return from_drive(quorvane_sync::relay::DriveError(source));
}

}  // namespace quorvane::sync
