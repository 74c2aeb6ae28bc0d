// What a dictation capture that fails on its own tells the rest of the
// program: the voice state gives up the take's slot (`dictation_failed`,
// true only when the take was still open there, so exactly one party
// collects its `Finished`), derives what was heard, and the dictation
// pipeline takes the hand-over (`listening_ended`). The voice session and
// the pipeline register one implementation in the state registry; without
// one, a failed dictation only settles its spool.
#pragma once

#include <cstdint>
#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "voice/capture_types.hpp"

namespace quorvane::voice {

// What a stopped dictation capture hands to the pipeline; each carries the
// `Finished` seconds.
struct Heard {
    enum class Kind { Clean, MicLost, MicLostEmpty };
    Kind kind = Kind::Clean;
    double seconds = 0.0;
};

using HeardResult = quorvane_support::Result<Heard, error::BridgeError>;

class DictationHooks {
public:
    virtual ~DictationHooks() = default;
    virtual bool dictation_failed(std::uint64_t take) = 0;
    virtual HeardResult dictation_heard(const Finished& finished) = 0;
    virtual void listening_ended(std::uint64_t take, const std::string& spool_id, HeardResult result) = 0;
};

}  // namespace quorvane::voice
