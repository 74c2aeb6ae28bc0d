// What a capture records into and what it hands back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "voice_spool/take_writer.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice {

// What the capture thread records into.
struct Take {
    std::string id;                      // the spool id
    voice_spool::VoiceSpool spool;       // its `dictation` flag sets the minimum length
    voice_spool::ByteCap cap;            // 0 is none; read on every write
};

enum class Cmd { Stop, Close };

enum class TakeOutcome { TooShort = 0, Silent = 1, KeptAudio = 2 };

struct Finished {
    double seconds = 0.0;        // bytes written / 32000
    std::uint64_t samples = 0;   // bytes written / 2
    TakeOutcome outcome = TakeOutcome::TooShort;
    bool capped = false;
    bool failed = false;         // a stream, write or sync failure ended it
    bool device_lost = false;
    // The take file could not be written (a full disk): the system's words.
    std::optional<std::string> write_failure;
};

}  // namespace quorvane::voice
