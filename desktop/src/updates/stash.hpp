// The verified package of a newer version, kept on disk until it is
// installed, and proved unchanged just before.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "quorvane_support/result.hpp"

namespace quorvane::updates {

inline constexpr std::string_view kChangedOnDisk =
    "the downloaded update changed on disk after it was checked";

struct Stashed {
    std::string version;
    std::filesystem::path path;
    std::array<std::uint8_t, 32> sha256{};
};

// An error with its display text.
struct FileError {
    std::error_code code;
    std::string text;
};

// The package's file name: ASCII letters, digits, "-" and "." kept, every
// other character (a whole UTF-8 sequence counts as one) made "_", then ".bin".
std::string stash_file_name(std::string_view version);

// Writes the bytes whole (through a sibling and a rename) into `folder`.
quorvane_support::Result<Stashed, FileError> stash(const std::filesystem::path& folder,
                                                   std::string_view version,
                                                   std::string_view bytes);
// Deletes the package file; a failure is ignored.
void forget(const Stashed& stashed);
// The package bytes, when they still hash to what was verified. Anything but
// a regular file in its place (a FIFO, a device) is refused without waiting
// on it, as changed on disk.
quorvane_support::Result<std::string, FileError> read_back(const Stashed& stashed);

std::array<std::uint8_t, 32> sha256_of(std::string_view bytes);

}  // namespace quorvane::updates
