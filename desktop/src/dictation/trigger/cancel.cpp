#include "dictation/trigger/cancel.hpp"

#include <thread>

#include "diag/log.hpp"

namespace quorvane::dictation::trigger {

std::optional<std::uint64_t> cancel_running_take(voice::VoiceState& voice,
                                                 const DictationState& dictation) {
    auto spool = voice_spool::VoiceSpool::for_dictation(dictation.data);
    return voice.cancel_dictation(spool);
}

void cancel_off_thread(shell::AppHandle& app) {
    auto voice = app.states().get<voice::VoiceState>();
    auto dictation = app.states().get<DictationState>();
    if (!voice || !dictation) return;
    try {
        std::thread([voice, dictation] {
            // Seam: the take pipeline's `DictationState::say_cancelled` tells
            // the page, with the take this answers.
            (void)cancel_running_take(*voice, *dictation);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: cancelling here beats leaving the take running.
        diag::warn("dictation", "cancel_thread_not_started");
        (void)cancel_running_take(*voice, *dictation);
    }
}

}  // namespace quorvane::dictation::trigger
