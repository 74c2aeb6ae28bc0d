// Sync installed on a notebook file through the libraries, as a finished
// turn-on leaves it: the sync tables, this device's engine identity and its
// registration at the relay (bound to the account, on a session of the
// account's own at the service fake, with no device key), the consent
// marker and the turn-on candidate naming the device for the account. The
// account key is the caller's to hand to the device.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvane::testing {

// The account every device signs in as (the fake's default one).
inline constexpr const char* kFakeAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";

struct SyncInstall {
    std::string account;    // the account id, as the fake signs in
    std::string device_id;  // the engine's device id
    std::array<std::uint8_t, 32> key{};
};

// Empty on success, else what failed. Register every device of an account
// before any of them signs in with a device key: the fake asks a session
// without one for no proof only until then.
std::string install_notebook_sync(const std::filesystem::path& notebook, const std::string& api_base,
                                  const SyncInstall& install, const std::string& label);

}  // namespace quorvane::testing
