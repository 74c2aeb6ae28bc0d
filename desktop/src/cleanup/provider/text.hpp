// Trimming as the provider setup and replies need it: Unicode white space at
// both ends, on UTF-8 text (invalid bytes are never white space).
#pragma once

#include <string_view>

namespace quorvane::cleanup::provider {

std::string_view trim_white(std::string_view text) noexcept;

}  // namespace quorvane::cleanup::provider
