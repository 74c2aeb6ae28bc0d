// The bridge error for a data folder that could not be created: a full disk
// reads as Storage "database or disk is full" (so the open failure is shown
// as a full disk), anything else as Path with the folder and the reason.
#pragma once

#include <filesystem>
#include <system_error>

#include "error/bridge_error.hpp"

namespace quorvane::state {

error::BridgeError folder_error(const std::filesystem::path& folder, std::error_code error);

}  // namespace quorvane::state
