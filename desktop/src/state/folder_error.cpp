/*
 * Turns a failed folder creation into the error shown, matching disk-full as a portable condition
 * so a raw ENOSPC counts too.
 */
#include "state/folder_error.hpp"

namespace quorvane::state {

error::BridgeError folder_error(const std::filesystem::path& folder, std::error_code error) {
    if (error == std::errc::no_space_on_device) return error::BridgeError::storage("database or disk is full");
    return error::BridgeError::path(folder.string() + ": " + error.message());
}

}  // namespace quorvane::state
