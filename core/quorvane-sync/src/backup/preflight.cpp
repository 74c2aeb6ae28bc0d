/*
 * Proves the account's keyset before anything else, then reads the relay's state and device list;
 * the first failure ends the check, and success hands back the state that was read.
 */
#include "backup/preflight.hpp"

#include "quorvane_sync/backup/recovery.hpp"

namespace quorvane_sync::backup {

quorvane_support::Result<relay::RelayState, relay::DriveError> preflight(
    const relay::SyncRelay& relay, const DeviceId& device, const AccountKey& account_key,
    const DeviceKey& device_key, const std::optional<std::string>& own_relay_row) {
    QV_TRY(recovery::keyset_opening_to(relay, device, device_key, account_key));
    auto state = relay.state();
    if (!state) return quorvane_support::fail(std::move(state).error());
    auto listed = relay.devices();
    if (!listed) return quorvane_support::fail(std::move(listed).error());
    std::uint64_t others = 0;
    for (const auto& row : *listed)
        if (!own_relay_row || row.id.value != *own_relay_row) ++others;
    // Reaching the limit already refuses, as this device needs a place too: with a limit of 3, two
    // others pass and three fail.
    if (others >= state->device_limit)
        return quorvane_support::fail(relay::DriveError(relay::RelayError::device_limit(state->device_limit)));
    return std::move(*state);
}

}  // namespace quorvane_sync::backup
