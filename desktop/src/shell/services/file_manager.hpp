// Asking the desktop's file manager to show a file selected in its folder,
// over the session bus's org.freedesktop.FileManager1 service.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

inline constexpr std::chrono::milliseconds kFileManagerPatience{2000};

// Calls ShowItems with the file URI of `target`, waiting at most `patience`
// for the answer. Fails with the reason when there is no session bus or
// nobody answered in time.
quorvane_support::Result<void, std::string> show_in_file_manager(
    const std::filesystem::path& target, std::chrono::milliseconds patience = kFileManagerPatience);

}  // namespace quorvane::shell
