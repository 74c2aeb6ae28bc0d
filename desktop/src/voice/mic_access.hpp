// The microphone permission word. This desktop has no per-application
// microphone permission, so the permission is always "allowed"; what the
// set-up shows also needs a device a take would record from. Every reading
// is recorded through the change log.
#pragma once

#include <string_view>

#include "voice/audio_source.hpp"

namespace quorvane::voice::mic_access {

enum class MicAccess { Allowed, NotAsked, Off };

std::string_view word(MicAccess access) noexcept;  // "allowed", "not_asked", "off"

// The permission now, logged when it differs from the last word logged.
MicAccess current();

// The word the set-up reads: "allowed" only while `source` has an input
// device (no sound server, or a server with no source, is "not_asked", so
// asking again looks again); the permission's own word otherwise.
MicAccess with_input(AudioSource* source);

}  // namespace quorvane::voice::mic_access
