// The dictation history store and the dictation state, as the set-up step
// registers them.
#pragma once

#include <filesystem>

#include "app_context/stand_in_trail.hpp"
#include "dictation/history/history_store.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::dictation {

// The dictation state: no take, no trigger.
struct DictationState {
    std::filesystem::path data;

    // Cancels the capture and the pending takes; none run through this state yet.
    void cancel_all() { app_context::stand_in_trail().note("dictation::cancel_all"); }
    // Removes every take of the dictation spool.
    quorvane_support::Result<void, voice_spool::IoError> clear_spool() const {
        app_context::stand_in_trail().note("dictation::clear_spool");
        return voice_spool::VoiceSpool::for_dictation(data).clear();
    }
};

}  // namespace quorvane::dictation
