// What every speech engine offers: one exclusive transcribe call over
// checked audio. Engines are used by static dispatch, so this is a concept,
// not a base class: no code holds an engine behind it.
#pragma once

#include <concepts>
#include <string_view>

#include "quorvane_stt/audio.hpp"
#include "quorvane_stt/stt_error.hpp"
#include "quorvane_stt/transcript.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_stt {

template <class Engine>
concept SpeechToText = requires(Engine& engine, const AudioBuffer& audio,
                                std::string_view language) {
    {
        engine.transcribe(audio, language)
        } -> std::same_as<quorvane_support::Result<Transcript, SttError>>;
};

}  // namespace quorvane_stt
