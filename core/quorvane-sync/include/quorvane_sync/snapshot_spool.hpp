// A snapshot's byte form waiting on disk while it is sealed and sent piece by
// piece, so that no step holds the whole of it in memory. The file has no
// name: it goes with the spool, and with the process if that ends first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::snapshot {

class Spool {
public:
    // A new, empty spool; a system that cannot make the file fails with an
    // I/O error of the storage kind.
    static quorvane_support::Result<Spool, SyncError> open();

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
