// Removes a take's spooled audio when released, so no dictation audio
// outlives its take, even when the finishing work ends early.
#pragma once

#include <string>
#include <utility>

#include "voice_spool/voice_spool.hpp"

namespace quorvane::dictation::pipeline {

class AudioGone {
public:
    AudioGone(voice_spool::VoiceSpool spool, std::string id)
        : spool_(std::move(spool)), id_(std::move(id)) {}
    AudioGone(const AudioGone&) = delete;
    AudioGone& operator=(const AudioGone&) = delete;
    ~AudioGone() { now(); }

    bool armed() const noexcept { return armed_; }
    // Removes the take now (errors ignored) and disarms.
    void now() {
        if (!std::exchange(armed_, false)) return;
        (void)spool_.remove(id_);
    }

private:
    voice_spool::VoiceSpool spool_;
    std::string id_;
    bool armed_ = true;
};

}  // namespace quorvane::dictation::pipeline
