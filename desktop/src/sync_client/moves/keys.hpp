// What a move switches the notebook with: the device id under which this
// device sits in the account's keyset, that device's key and the account
// key, and, when this run minted the account's keyset, the join hold its
// mint took (kept until the keys go after the landing). The keys wipe
// themselves when they go.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quorvane_sync/sync.hpp"
#include "state/door.hpp"

namespace quorvane::sync_client::moves {

struct Keys {
    std::string device;
    quorvane_sync::DeviceKey device_key;
    quorvane_sync::AccountKey account_key;
    std::optional<state::JoinHold> hold;
};

// The account's keyset read again over a fresh client of the move's session
// (minting settles a put whose answer was lost with it).
using Refetch = std::function<
    quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::SealedKeyset>>()>;

// Where a move writes the recovery code of a keyset it minted; the code is
// answered once and never logged.
using CodeSlot = std::optional<std::string>;

}  // namespace quorvane::sync_client::moves
