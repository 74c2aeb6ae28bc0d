// The voice-note spool: the "voice-spool" folder. Until voice capture is
// built nothing is recovered and no drain ticker runs.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvane::voice_spool {

struct VoiceSpool {
    std::filesystem::path folder;
    std::uint64_t recovered_at_ms = 0;  // the launch time given to the recovery
};

}  // namespace quorvane::voice_spool
