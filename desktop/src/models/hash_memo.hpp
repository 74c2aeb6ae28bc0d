// HashMemo: the digests of model files remembered by path, size and
// modification time, so that a status read does not re-read a file of
// hundreds of megabytes. Each download store holds its own.
//
// Invariants: the mutex guards `hashes_` and `reading_` only and is never
// held while a file is read; at most one thread hashes a given path, and the
// others wait on `read_done_` until its Reading guard is dropped, then look
// again. A digest is stored only when the file's size and modification time
// are the same after hashing as before, so a file rewritten while it was
// read is hashed again on the next call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "quorvane_support/result.hpp"

namespace quorvane::models {

class HashMemo {
public:
    quorvane_support::Result<std::string, std::error_code> sha256(
        const std::filesystem::path& path);
    // Drops the entry of `path`; the stores call it after they delete or
    // replace the file.
    void forget(const std::filesystem::path& path);

    // How many files this memo has read whole (for tests).
    std::uint64_t files_hashed() const;

private:
    struct Entry {
        std::uint64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::string digest;
    };
    class Reading;

    mutable std::mutex mutex_;
    std::condition_variable read_done_;
    std::map<std::filesystem::path, Entry> hashes_;
    std::set<std::filesystem::path> reading_;
    std::uint64_t files_hashed_ = 0;
};

}  // namespace quorvane::models
