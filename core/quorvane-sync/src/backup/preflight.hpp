// The relay-side check before this notebook is joined to or replaced by an
// account: the account's keyset must be this device's, and the account must
// have room for one more device.
#pragma once

#include <optional>
#include <string>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane_sync::backup {

// Run with the fence as `relay`. The keyset proof's failure unchanged, then
// the relay's state and device list; DeviceLimit when the devices other than
// this one (all of them while it has no relay row) already fill the limit.
quorvane_support::Result<relay::RelayState, relay::DriveError> preflight(
    const relay::SyncRelay& relay, const DeviceId& device, const AccountKey& account_key,
    const DeviceKey& device_key, const std::optional<std::string>& own_relay_row);

}  // namespace quorvane_sync::backup
