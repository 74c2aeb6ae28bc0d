// The operations the finishing routine is written against, so that the
// order and cancellation rules can be exercised without a microphone, a
// speech model or a focused application.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/outcome.hpp"
#include "dictation/deliver/delivery.hpp"
#include "dictation/pipeline/stage.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::dictation::pipeline {

class DictationState;
struct Started;

// A transcript with its markers stripped, the language the engine heard it
// in (else the one resolution settled on) and the model that decoded it.
struct Transcribed {
    std::string text;
    std::optional<std::string> language;
    std::string model;
};
using Transcription = quorvane_support::Result<Transcribed, error::BridgeError>;

class Steps {
public:
    virtual ~Steps() = default;
    // Reports a stage; false when the take is silenced.
    virtual bool say(const Stage& stage) = 0;
    // Whether the text would go into a secure field now.
    virtual bool toward_secure() = 0;
    virtual Transcription transcribe(std::vector<float> samples) = 0;
    virtual cleanup::Ran clean_named(const cleanup::CleanupChoice& choice, const std::string& text,
                                     const std::optional<std::string>& language) = 0;
    virtual deliver::Delivery deliver(const std::string& text) = 0;
};

using StepsFor = std::function<std::unique_ptr<Steps>(shell::AppHandle& app, DictationState& state,
                                                      const Started& record)>;

}  // namespace quorvane::dictation::pipeline
