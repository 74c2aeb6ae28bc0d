/*
 * Turns a failed notebook open into one of two readings, storage full or cannot open, and keeps
 * the latest one with its reason for the page. Both constructors and try_again reach reading_with,
 * which classifies the error and logs it. The mutex covers only the stored failure and reason,
 * while path_ and the folder check are set once at construction.
 */
#include "notebook_open/notebook_open.hpp"

#include <cerrno>
#include <sys/statvfs.h>

#include "diag/log.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::notebook_open {

namespace {
constexpr std::uint64_t kLowSpace = 8'388'608;  // 8 MiB
}

std::string_view failure_word(OpenFailure failure) {
    return failure == OpenFailure::StorageFull ? "storageFull" : "cannotOpen";
}

std::optional<std::uint64_t> free_bytes_near(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (;;) {
        std::error_code ec;
        // The notebook file and its folders may not exist yet, so the search climbs until a folder
        // can be measured. With only /a present, /a/b/notebook is measured at /a. A folder that
        // statvfs cannot read is passed over in the same way.
        if (std::filesystem::is_directory(at, ec)) {
            struct statvfs fs{};
            if (::statvfs(at.c_str(), &fs) == 0) {
                // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
                // Both are widened before the product is formed.
                return static_cast<std::uint64_t>(fs.f_frsize) * static_cast<std::uint64_t>(fs.f_bavail);
            }
        }
        // The root is its own parent and would loop forever without the second test; a bare
        // relative name ends at the first.
        if (!at.has_parent_path() || at.parent_path() == at) return std::nullopt;
        at = at.parent_path();
    }
}

OpenFailure reading_with(const BridgeError& error, std::optional<std::uint64_t> free_bytes) {
    const bool full_message =
        error.is(BridgeError::Variant::Storage) &&
        (error.text().find("database or disk is full") != std::string::npos ||
         error.text().find("database is full") != std::string::npos);
    // Unknown space does not count as low, and neither does exactly 8 MiB.
    const bool low = free_bytes && *free_bytes < kLowSpace;
    const OpenFailure failure = (full_message || low) ? OpenFailure::StorageFull : OpenFailure::CannotOpen;
    // Whole MiB, rounded down: 8,388,607 bytes are logged as 7. The value -1 stands for unknown,
    // so it stays apart from a disk with 0 MiB free.
    const std::int64_t free_mb = free_bytes ? static_cast<std::int64_t>(*free_bytes >> 20) : -1;
    diag::error("notebook", "open_failed",
                {{"failure", diag::Value::word(failure == OpenFailure::StorageFull ? diag::Word("storage_full")
                                                                                     : diag::Word("cannot_open"))},
                 {"kind", diag::Value::word(diag::Word::trusted(error.kind()))},
                 {"free_mb", diag::Value::signed_(free_mb)}});
    return failure;
}

OpenFailure reading(const std::filesystem::path& notebook, const BridgeError& error) {
    return reading_with(error, free_bytes_near(notebook));
}

// Members are initialised in the order of their declaration, so path_ is already set when reading
// uses it to measure the free space.
NotebookClosed::NotebookClosed(std::filesystem::path path, const BridgeError& error)
    : path_(std::move(path)),
      retrying_(std::make_shared<std::atomic<bool>>(false)),
      failure_(reading(path_, error)),
      reason_(error.text()) {}

// A folder that refuses is no question of free space: it cannot open.
NotebookClosed::NotebookClosed(std::filesystem::path path, std::string refused, FolderCheck folder_check)
    : path_(std::move(path)),
      retrying_(std::make_shared<std::atomic<bool>>(false)),
      folder_check_(std::move(folder_check)),
      failure_(reading_with(BridgeError::path(refused), std::nullopt)),
      reason_(std::move(refused)) {}

std::optional<OpenFailure> NotebookClosed::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::string NotebookClosed::reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

std::optional<OpenFailure> NotebookClosed::try_again() {
    OpenFailure failure;
    std::string reason;
    // An empty folder_check_, as the first constructor leaves it, counts as no refusal. A refusal
    // is classified without free space, so a nearly full disk does not turn it into StorageFull.
    if (auto refused = folder_check_ ? folder_check_() : std::nullopt) {
        failure = reading_with(BridgeError::path(*refused), std::nullopt);
        reason = std::move(*refused);
    } else {
        auto opened = state::NotebookState::open(path_);
        if (opened) return std::nullopt;  // the opened state closes here
        failure = reading(path_, opened.error());
        reason = opened.error().text();
    }
    // Taken only after the open has ended, so failure() and reason() do not wait for it and return
    // the earlier result meanwhile.
    std::lock_guard lock(mutex_);
    failure_ = failure;
    reason_ = std::move(reason);
    return failure;
}

}  // namespace quorvane::notebook_open
