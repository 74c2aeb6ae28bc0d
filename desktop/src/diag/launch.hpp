// What the log can tell at start about the run before this one: whether it
// ended cleanly, and which crash notes of this program appeared since it
// began.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::diag::launch {

struct Previous {
    std::string run_id;        // at most 16 characters
    std::string start;         // timestamp text of its start record
    std::string last_line_at;  // timestamp text of the file's last well-formed line
    std::uint64_t start_ms = 0;  // 0 when the start time does not parse
    bool clean = false;
};

// Reads the previous "diagnostic.log"; none without a start record.
std::optional<Previous> previous_run(std::string_view text);

// This program's crash notes in `folder` modified at or after `since_ms`,
// oldest first (ties by path).
std::vector<std::filesystem::path> crash_report_files(const std::filesystem::path& folder,
                                                      std::uint64_t since_ms);

// The names of the newest ten of those, oldest first, reduced for the log.
std::vector<std::string> crash_reports(const std::filesystem::path& folder, std::uint64_t since_ms);

// Whether a file name is one of this program's crash notes.
bool ours(std::string_view file_name);

// Milliseconds since 1970 of an RFC 3339 timestamp, or none.
std::optional<std::uint64_t> parse_rfc3339_millis(std::string_view text);

}  // namespace quorvane::diag::launch
