// The spool's file steps: whole-file reads, private folders, removal that
// counts "not found" as done, and the measures the repair reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"
#include "voice_spool/io_error.hpp"

namespace quorvane::voice_spool::files {

// `folder`/id + ext.
std::filesystem::path file_of(const std::filesystem::path& folder, std::string_view id, std::string_view ext);
// Whether anything, a dangling link included, has the name.
bool present(const std::filesystem::path& path);
// Nothing unless `path` is a regular file read whole (a folder in a row's
// place is no row).
std::optional<std::string> read_whole(const std::filesystem::path& path);
// Creates `folder` 0700 (its parents too); an existing folder is fine, a
// file of that name is not-a-directory.
quorvane_support::Result<void, IoError> make_folder(const std::filesystem::path& folder);
// Removes a file; not finding it counts as success.
quorvane_support::Result<void, IoError> delete_file(const std::filesystem::path& path);
// The size of a regular file.
std::optional<std::uint64_t> size_of(const std::filesystem::path& path);
// The modification time in ms since the epoch; nothing when it is unusable.
std::optional<std::int64_t> modified_ms(const std::filesystem::path& path);

}  // namespace quorvane::voice_spool::files
