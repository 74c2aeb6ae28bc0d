// Reading an import file and writing an export file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// Larger import files are refused before they are read.
inline constexpr std::uint64_t kMaxImportBytes = 1ull << 30;

// The whole file as UTF-8 text. Path "that file cannot be read: ..." for a
// path that is not a readable regular file (a symlink, a FIFO, a device and
// a folder are refused without waiting on them) or is above 1 GiB, Path "could
// not read PATH: ..." when reading fails or the text is not UTF-8.
quorvane_support::Result<std::string, error::BridgeError> read_import(const std::filesystem::path& path);

// Replaces the file whole through a temporary sibling, so that a failure
// never destroys an earlier export at that path. Path "could not write
// PATH: ..."; also when PATH exists and is not a regular file.
quorvane_support::Result<void, error::BridgeError> write_export(const std::filesystem::path& path,
                                                                std::string_view bytes);

}  // namespace quorvane::portable
