// The failure of one sync pass, or of a flow built on passes: the engine's,
// the relay's, the cryptography's or the snapshot codec's error, unchanged.
#pragma once

#include <string>
#include <type_traits>
#include <variant>

#include "quorvane_sync/crypto/crypto_error.hpp"
#include "quorvane_sync/wire/relay_error.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::relay {

struct DriveError {
    struct Local {
        SyncError error;
    };
    struct Relay {
        RelayError error;
    };
    struct Crypto {
        crypto::CryptoError error;
    };
    struct Snapshot {
        snapshot::SnapshotError error;
    };
    using Detail = std::variant<Local, Relay, Crypto, Snapshot>;
    Detail detail;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Detail, V&&>>>
    DriveError(V variant) : detail(std::move(variant)) {}
    DriveError(SyncError error) : detail(Local{std::move(error)}) {}
    DriveError(RelayError error) : detail(Relay{std::move(error)}) {}
    DriveError(crypto::CryptoError error) : detail(Crypto{std::move(error)}) {}
    DriveError(snapshot::SnapshotError error) : detail(Snapshot{std::move(error)}) {}

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(detail); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&detail); }

    // "local: ", "relay: ", "crypto: " or "snapshot: " and the carried text.
    std::string message() const;
    // The variant name around the carried error's debug form.
    std::string debug() const;
};

}  // namespace quorvane_sync::relay
