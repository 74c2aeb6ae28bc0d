// A file that a model command could not read, write or remove, as its
// answer names it: the path and the system's words for the failure.
#pragma once

#include <filesystem>
#include <system_error>

#include "error/bridge_error.hpp"

namespace quorvane::models {

inline error::BridgeError path_error(const std::filesystem::path& path, const std::error_code& ec) {
    return error::BridgeError::path(path.string() + ": " + ec.message());
}

}  // namespace quorvane::models
