// Sync installed on a device before its first start, through the libraries
// as a finished turn-on leaves it: the notebook file with the sync tables,
// this device's engine identity and its registration at the relay (bound to
// the account), the consent marker, the turn-on candidate naming the device
// for the account, and the account key in the
// account's slot of the device's own keychain (written by a child of this
// program on the device's bus, see put_account_key.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "test_device.hpp"

namespace quorvane::testing {

// The account every device signs in as (the fake's default one).
inline constexpr const char* kFakeAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";

struct SyncInstall {
    std::string account;    // the account id, as the fake signs in
    std::string device_id;  // the engine's device id
    std::array<std::uint8_t, 32> key{};
};

// Empty on success, else what failed.
std::string install_sync(const TestDevice& device, const std::string& api_base, const SyncInstall& install);

}  // namespace quorvane::testing
