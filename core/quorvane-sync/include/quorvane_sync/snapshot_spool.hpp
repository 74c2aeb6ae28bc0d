// A snapshot's byte form waiting on disk while it is sealed and sent piece by
// piece, so that no step holds the whole of it in memory. The file has no
// name: it goes with the spool, and with the process if that ends first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::snapshot {

class Spool {
public:
    // A new, empty spool in `folder` or, without one or where no file can be
    // made there, in the system's temporary folder; a system that cannot make
    // the file at all fails with an I/O error of the storage kind. Where the
    // folder's file system allows, the file never has a name (nothing is left
    // behind even by a crash); elsewhere it is unlinked as soon as it is made.
    static quorvane_support::Result<Spool, SyncError> open(const std::optional<std::filesystem::path>& folder = {});
    // The folder of the notebook `conn` works on: a spool there takes the
    // notebook's own disk, where the system's temporary folder may be held
    // in memory. None for a notebook in memory.
    static std::optional<std::filesystem::path> folder_of(quorvane_storage::Connection& conn);

    // Appends at the end.
    quorvane_support::Result<void, SyncError> append(std::span<const std::uint8_t> bytes);
    // Writes over bytes already written, from `at`.
    quorvane_support::Result<void, SyncError> write_at(std::uint64_t at, std::span<const std::uint8_t> bytes);
    // Reads `length` bytes from `at` into `into` (resized); they must lie
    // within what was written.
    quorvane_support::Result<void, SyncError> read(std::uint64_t at, std::uint64_t length,
                                                   std::vector<std::uint8_t>& into) const;
    std::uint64_t size() const noexcept { return size_; }

private:
    struct Close {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> file_;
    std::uint64_t size_ = 0;
};

}  // namespace quorvane_sync::snapshot
