// The small files beside the notebook that record a sync step before it is
// taken: read whole, written whole through `durable::replace_whole` (0600,
// file and folder flushed), removed instead of written when empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync::marker {

inline constexpr std::string_view kReading = "reading a sync marker";
inline constexpr std::string_view kWriting = "writing a sync marker";
inline constexpr std::string_view kRemoving = "removing a sync marker";

// The marker `name` in the notebook's folder.
std::filesystem::path beside(const std::filesystem::path& notebook, std::string_view name);

// The whole file; none when it does not exist.
quorvane_support::Result<std::optional<std::string>, std::error_code> read(const std::filesystem::path& path);
// Replaces the file whole, 0600.
quorvane_support::Result<void, std::error_code> write(const std::filesystem::path& path, std::string_view bytes);
// Removes the file and flushes its folder; a missing file is no error.
quorvane_support::Result<void, std::error_code> remove(const std::filesystem::path& path);
// Keeps a file that does not parse as "NAME.damaged-N", N the first free
// number from 0, and answers the new path.
quorvane_support::Result<std::filesystem::path, std::error_code> keep_damaged(const std::filesystem::path& path);

// The `sync` error "STEP: CAUSE".
error::BridgeError failed(std::string_view step, std::string_view cause);
error::BridgeError failed(std::string_view step, const std::error_code& cause);

// Compact JSON, non-ASCII kept as UTF-8 and invalid UTF-8 replaced.
template <class Json>
std::string compact(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvane::sync::marker
