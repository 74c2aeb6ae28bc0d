// An audio source for tests that plays a script: a device (or none) with a
// name, a configuration and samples in any format, delivered in blocks at a
// chosen multiple of real time, then optionally a stream error or the loss
// of the device. Failures of the real server that cannot be provoked on
// demand at an exact point of a take (a lost device after 0.3 s of speech,
// a format no server offers) are scripted here; the real source has its own
// tests against a private server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "voice/audio_source.hpp"

namespace quorvane::voice::testing {

struct Sound {
    InputConfig config;
    std::string bytes;  // interleaved, native byte order
};

// A loud tone at 16 kHz, mono, 16-bit, `samples` long.
Sound tone(int samples);

// A WAV file (PCM 8/16/24/32-bit, float 32/64, plain or extensible) as its
// configuration and samples; nothing when it is not one.
std::optional<Sound> load_wav(const std::filesystem::path& path);
// A headerless file in the given configuration.
std::optional<Sound> load_raw(const std::filesystem::path& path, InputConfig config);

struct Script {
    bool has_device = true;
    std::optional<std::string> name = std::string("Scripted microphone");  // none: the description fails
    Sound sound;
    std::optional<std::string> config_error;
    std::optional<std::string> start_error;
    double speed = 1.0;                           // multiple of real time
    std::chrono::milliseconds block{20};          // of the device's time
    enum class Then { Nothing, StreamError, DeviceLoss } then = Then::Nothing;
    std::string error_text = "the stream broke";
};

class ScriptedSource : public AudioSource {
public:
    explicit ScriptedSource(Script script) : script_(std::move(script)) {}
    std::unique_ptr<InputDevice> default_input() override;

    // Waits until the whole script has been delivered (and its ending acted).
    bool wait_played(std::chrono::milliseconds limit);
    void mark_played();

    const Script& script() const { return script_; }

private:
    Script script_;
    std::mutex mutex_;
    std::condition_variable played_cv_;
    bool played_ = false;
};

}  // namespace quorvane::voice::testing
