// Sync installed on a device before its first start (notebook_install.hpp),
// and the account key in the account's slot of the device's own keychain,
// written by a child of this program on the device's bus (see
// put_account_key.hpp).
#pragma once

#include "notebook_install.hpp"
#include "test_device.hpp"

namespace quorvane::testing {

// Empty on success, else what failed.
std::string install_sync(const TestDevice& device, const std::string& api_base, const SyncInstall& install);

}  // namespace quorvane::testing
