// Crash-safe replacement of small whole files: a reader finds either the old
// content or the new, never a half-written file, also after a power cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "quorvane_support/result.hpp"

namespace quorvane::durable {

// The temporary sibling used for `path`: its last extension replaced by
// "tmp" ("state.json" -> "state.tmp", "a.b.json" -> "a.b.tmp"), or ".tmp"
// appended to a name without one.
std::filesystem::path sibling_of(const std::filesystem::path& path);

// Writes every byte to `fd`, again after a signal interrupted a write; false
// on the first failed write, with errno telling why.
bool write_all(int fd, std::string_view bytes);

// Writes `bytes` to the sibling (created 0600), flushes it to the device,
// renames it over `path` and flushes the folder. On failure the target is
// untouched (or already wholly replaced) and no sibling is left behind.
quorvane_support::Result<void, std::error_code> replace_whole(const std::filesystem::path& path,
                                                              std::string_view bytes);

// One file of a batch for `replace_all`.
struct Replacement {
    std::filesystem::path path;
    std::string bytes;
};

// Replaces several small whole files (at paths that differ) as `replace_whole`
// replaces one, with one flush to the device for them all: every sibling is
// written, each file system holding them flushed once, each sibling renamed
// over its target and each folder flushed once (a failed folder flush
// logged, as `rename` does). After a crash every target holds its old content or
// its new. On failure the targets not yet renamed keep their old content and
// no sibling is left behind.
quorvane_support::Result<void, std::error_code> replace_all(std::span<const Replacement> files);

// A whole file written in pieces, for content too large to hold in memory
// first. The pieces go to the sibling (created 0600); `commit` flushes it to
// the device and renames it over the target. Until then the target is
// untouched, and a writer given up without committing removes its sibling.
class WholeFile {
public:
    // A link planted at the sibling's name is refused, never followed.
    static quorvane_support::Result<WholeFile, std::error_code> create(const std::filesystem::path& target);

    WholeFile(WholeFile&& other) noexcept;
    WholeFile& operator=(WholeFile&& other) noexcept;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();

    quorvane_support::Result<void, std::error_code> append(std::string_view bytes);
    quorvane_support::Result<void, std::error_code> commit();

private:
    WholeFile(std::filesystem::path target, std::filesystem::path sibling, int fd);
    quorvane_support::Result<void, std::error_code> drain();
    void abandon() noexcept;

    std::filesystem::path target_;
    std::filesystem::path sibling_;
    int fd_ = -1;
    std::string pending_;
    std::uint64_t written_ = 0;
    std::uint64_t handed_to_device_ = 0;
};

// fsync of an open file, repeated while a signal interrupts it. On Linux
// fsync also asks the drive to empty its write cache.
quorvane_support::Result<void, std::error_code> flush(int fd);

// Flushes a folder ("." when empty) so that the names created, renamed or
// removed in it survive a crash.
quorvane_support::Result<void, std::error_code> flush_folder(const std::filesystem::path& folder);

// Flushes a folder after a rename into it has happened: the next start
// reads the new name whatever the flush answers, so a failure is told to
// the hook below, never answered.
void flush_folder_after_rename(const std::filesystem::path& folder);

// Told of each folder flush that failed after its rename had happened; the
// set-up points it at the log ("durable.folder_sync_failed"), as this layer
// stands under the log's. None until set.
using FolderFlushFailed = void (*)(const std::error_code& failure);
void tell_folder_flush_failures(FolderFlushFailed told) noexcept;

// Renames `from` over `to`, then flushes the folder holding `to` so that the
// rename survives a power cut. Once the rename has happened it answers
// success, as the next start reads the new file: a failed folder flush is
// told to the hook above, never answered as a failure.
quorvane_support::Result<void, std::error_code> rename(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

}  // namespace quorvane::durable
