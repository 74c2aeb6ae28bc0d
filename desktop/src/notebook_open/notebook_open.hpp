// The notebook that did not open at start-up: why, for the page, and the
// shared state registered in place of NotebookState.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"

namespace quorvane::notebook_open {

using error::BridgeError;

// "storageFull" or "cannotOpen" (diagnostic words "storage_full", "cannot_open").
enum class OpenFailure : std::uint8_t { StorageFull = 0, CannotOpen = 1 };
std::string_view failure_word(OpenFailure failure);

// The free bytes of the nearest existing folder on the path, when known.
std::optional<std::uint64_t> free_bytes_near(const std::filesystem::path& path);

// Classifies the failure (a full disk by message or by less than 8 MiB free)
// and logs ERROR notebook.open_failed with failure, kind and free_mb.
OpenFailure reading(const std::filesystem::path& notebook, const BridgeError& error);
// The same with the free space given (for a caller that measured it).
OpenFailure reading_with(const BridgeError& error, std::optional<std::uint64_t> free_bytes);

// The data folder's own check at start: none when the folder may hold the
// notebook, else why not, in words.
using FolderCheck = std::function<std::optional<std::string>()>;

class NotebookClosed {
public:
    NotebookClosed(std::filesystem::path path, const BridgeError& error);
    // The notebook was not opened: its folder could not be made private
    // (`refused` says why). Each try checks the folder again first.
    NotebookClosed(std::filesystem::path path, std::string refused, FolderCheck folder_check);

    const std::filesystem::path& path() const noexcept { return path_; }
    std::atomic<bool>& retrying() noexcept { return *retrying_; }
    std::optional<OpenFailure> failure() const;
    // Why the last try failed, in the system's words (a damaged file, a
    // folder that is read-only or another user's, ...).
    std::string reason() const;

    // Opens the notebook again as at start-up; none when it opens now (the
    // opened state is closed at once), else the new failure, stored.
    std::optional<OpenFailure> try_again();

private:
    std::filesystem::path path_;
    std::shared_ptr<std::atomic<bool>> retrying_;
    FolderCheck folder_check_;
    mutable std::mutex mutex_;
    std::optional<OpenFailure> failure_;
    std::string reason_;
};

}  // namespace quorvane::notebook_open
