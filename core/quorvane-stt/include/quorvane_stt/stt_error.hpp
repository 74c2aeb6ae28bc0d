// The error of every speech operation: engines, the chunked decode and the
// cloud reply. A plain value with no underlying cause; its display text is
// what callers log and show.
#pragma once

#include <string>
#include <variant>

#include "quorvane_stt/audio.hpp"

namespace quorvane_stt {

struct SttError {
    struct ModelNotPresent {
        friend bool operator==(const ModelNotPresent&, const ModelNotPresent&) = default;
    };
    struct ModelDownloading {
        friend bool operator==(const ModelDownloading&, const ModelDownloading&) = default;
    };
    struct Cloud {
        bool retryable = false;
        friend bool operator==(const Cloud&, const Cloud&) = default;
    };
    struct Engine {
        std::string message;
        friend bool operator==(const Engine&, const Engine&) = default;
    };

    std::variant<ModelNotPresent, ModelDownloading, Cloud, AudioError, Engine> reason;

    static SttError engine(std::string message) { return SttError{Engine{std::move(message)}}; }
    static SttError cloud(bool retryable) { return SttError{Cloud{retryable}}; }
    static SttError audio(AudioError error) { return SttError{std::move(error)}; }

    template <class Variant>
    bool is() const noexcept {
        return std::holds_alternative<Variant>(reason);
    }

    std::string display() const;
    friend bool operator==(const SttError&, const SttError&) = default;
};

}  // namespace quorvane_stt
