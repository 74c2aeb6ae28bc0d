/*
 * Connects changes in the model files to the speech state. The hooks look the state up when they
 * run, so they do nothing while none is registered.
 */
#include "stt/model_files_changed.hpp"

#include "stt/preload.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::stt {

std::optional<std::shared_future<void>> model_files_changed(dispatch::StateRegistry& states) {
    auto speech = states.get<SttState>();
    if (!speech) return std::nullopt;
    // The drop happens in both modes and comes before the reload, which only the launch mode asks
    // for.
    speech->invalidate_engine();
    if (speech->mode() != Loading::Launch) return std::nullopt;
    return keep_wanted(states);
}

void listen_to_models(models::ModelHooks& hooks) {
    hooks.speech_leaving = [](dispatch::StateRegistry& states) {
        if (auto speech = states.get<SttState>()) speech->invalidate_engine();
    };
    hooks.speech_changed = [](dispatch::StateRegistry& states) { model_files_changed(states); };
}

stt_models::SpeechRoom room_of(std::shared_ptr<SttState> speech) {
    // Each callback shares ownership, keeping the speech state alive as long as the room exists.
    return {[speech] { return speech->speech_memory(); },
            [speech] { return speech->missing_cpu_features(); }};
}

}  // namespace quorvane::stt
