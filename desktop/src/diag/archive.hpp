// The diagnostics archive: a read-me, the diagnostic log files and this
// program's crash notes since the oldest log began, written as one plain
// ZIP file of stored entries (no compression, no ZIP64, no data
// descriptors) that appears at the chosen place only when it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::diag {

struct ArchiveEntry {
    std::string name;   // UTF-8, at most 65,535 bytes
    std::string bytes;  // at most 4,294,967,295
};

inline constexpr std::string_view kTooLarge = "too large for a plain zip";

// The read-me that opens every archive.
std::string_view archive_readme();

// "Quorvane diagnostics YYYY-MM-DD.zip" for the local date of `time_ms`.
std::string suggested_name(std::uint64_t time_ms);

// The read-me, the log files present (oldest first), then the crash notes
// modified since the oldest log's first record. Never fails: what cannot be
// read is left out.
std::vector<ArchiveEntry> collect(const std::filesystem::path& log_folder,
                                  const std::optional<std::filesystem::path>& crash_folder);

// Writes the archive through `target` + ".partial" (created exclusively,
// 0600, flushed, renamed over the target, folder flushed). On failure the
// partial file is gone and the target is as it was; the error is its
// display text.
quorvane_support::Result<void, std::string> save_to(const std::filesystem::path& target,
                                                    const std::vector<ArchiveEntry>& entries,
                                                    std::uint64_t time_ms);

// The ZIP format's CRC-32 (reflected IEEE 802.3 polynomial).
std::uint32_t crc32(std::string_view bytes);

// MS-DOS time and date of a local time, in seconds since 1970 already
// shifted by the UTC offset.
struct DosStamp {
    std::uint16_t time;
    std::uint16_t date;
};
DosStamp dos_stamp(std::int64_t local_seconds);

}  // namespace quorvane::diag
