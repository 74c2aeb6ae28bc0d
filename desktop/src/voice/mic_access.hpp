// The microphone permission word. This desktop has no per-application
// microphone permission, so the word is always "allowed"; every reading is
// recorded through the change log.
#pragma once

#include <string_view>

namespace quorvane::voice::mic_access {

enum class MicAccess { Allowed, NotAsked, Off };

std::string_view word(MicAccess access) noexcept;  // "allowed", "not_asked", "off"

// The permission now, logged when it differs from the last word logged.
MicAccess current();

}  // namespace quorvane::voice::mic_access
