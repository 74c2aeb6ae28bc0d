/*
 * Answers SHA-256 requests from a map that is trusted only while a file's size and modification
 * time still match the stored entry. A caller that misses marks the path as being read, hashes it
 * without the lock, then stores the digest. Callers that arrive meanwhile for the same path sleep,
 * and on waking repeat the lookup, so they usually find the fresh entry.
 */
#include "models/hash_memo.hpp"

#include <sys/stat.h>

#include <optional>

#include "models/digest.hpp"

namespace quorvane::models {

namespace {

// Two stamps are equal only when both size and time match; the time is in nanoseconds, so 2 s and
// 5 ns is 2'000'000'005.
struct Stamp {
    std::uint64_t size;
    std::int64_t mtime_ns;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Stamp{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

// Marks one path as being hashed; dropping it, on every way out, removes the
// mark and wakes every waiter.
class HashMemo::Reading {
public:
    Reading(HashMemo& memo, std::filesystem::path path) : memo_(memo), path_(std::move(path)) {}
    ~Reading() {
        {
            std::lock_guard lock(memo_.mutex_);
            memo_.reading_.erase(path_);
        }
        memo_.read_done_.notify_all();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

private:
    HashMemo& memo_;
    std::filesystem::path path_;
};

quorvane_support::Result<std::string, std::error_code> HashMemo::sha256(
    const std::filesystem::path& path) {
    const auto before = stamp_of(path);
    // A path that cannot be stat'ed has nothing to compare later, so it bypasses the memo and the
    // count.
    if (!before) return sha256_of(path);
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto found = hashes_.find(path);
                found != hashes_.end() &&
                Stamp{found->second.size, found->second.mtime_ns} == *before)
                return found->second.digest;
            if (!reading_.contains(path)) break;
            read_done_.wait(lock);
        }
        reading_.insert(path);
        ++files_hashed_;
    }
    // Declared outside any lock scope because its destructor takes the mutex, which is not
    // recursive.
    Reading guard(*this, path);
    auto digest = sha256_of(path);
    if (digest && stamp_of(path) == before) {
        std::lock_guard lock(mutex_);
        hashes_[path] = Entry{before->size, before->mtime_ns, *digest};
    }
    return digest;
}

void HashMemo::forget(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    hashes_.erase(path);
}

std::uint64_t HashMemo::files_hashed() const {
    std::lock_guard lock(mutex_);
    return files_hashed_;
}

}  // namespace quorvane::models
