/*
 * Turns the microphone permission into the word the set-up reads, and passes each reading to the
 * change log under one key, so a missing input device shows there as "no_input" after "allowed".
 */
#include "voice/mic_access.hpp"

#include "diag/log.hpp"

namespace quorvane::voice::mic_access {

std::string_view word(MicAccess access) noexcept {
    switch (access) {
        case MicAccess::NotAsked:
            return "not_asked";
        case MicAccess::Off:
            return "off";
        case MicAccess::Allowed:
            break;
    }
    return "allowed";
}

MicAccess current() {
    diag::changed("permission", "mic", "allowed");
    return MicAccess::Allowed;
}

MicAccess with_input(AudioSource* source) {
    if (source && source->default_input()) return current();
    diag::changed("permission", "mic", "no_input");
    return MicAccess::NotAsked;
}

}  // namespace quorvane::voice::mic_access
