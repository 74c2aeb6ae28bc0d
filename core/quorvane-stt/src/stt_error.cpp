/*
 * Words each transcription failure as one sentence by testing the alternatives in turn.
 */
#include "quorvane_stt/stt_error.hpp"

namespace quorvane_stt {

std::string SttError::display() const {
    if (is<ModelNotPresent>()) return "the on-device model is not installed";
    if (is<ModelDownloading>()) return "the on-device model is still downloading";
    if (const auto* cloud = std::get_if<Cloud>(&reason))
        return cloud->retryable ? "cloud transcription failed (retryable)"
                                : "cloud transcription failed";
    if (const auto* audio = std::get_if<AudioError>(&reason)) return audio->display();
    // Engine is the only alternative left here; std::get would throw for any other, so a new one
    // needs its branch above.
    return "the on-device engine failed: " + std::get<Engine>(reason).message;
}

}  // namespace quorvane_stt
