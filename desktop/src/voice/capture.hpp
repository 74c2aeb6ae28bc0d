// One capture of the microphone on a thread of its own, "quorvane-capture":
// it opens the default input, converts what the device delivers to 16 kHz
// mono, appends it to the take's file in its spool, reports the input level
// about fifteen times a second, and when told to stop (or when the stream
// fails) finishes the take, decides whether it is worth keeping and hands
// back one `Finished`. `Finished` is sent only after the take is settled in
// the spool, so whoever receives it may rely on the files being final.
// Voice notes and dictation differ only in the level event's name, the take
// number it carries and the minimum length of a take.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "offload/channel.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"
#include "voice/audio_source.hpp"
#include "voice/capture_types.hpp"
#include "voice_spool/take_file.hpp"
#include "voice_spool/take_writer.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice {

// A running capture as its owner holds it: the owner sends `Cmd`s, collects
// the one `Finished` and joins the thread.
struct Session {
    offload::Channel<Cmd>::Sender commands;
    offload::Channel<Finished>::Receiver finished;
    std::string id;
    std::thread thread;
    voice_spool::ByteCap cap;
};

struct OpenedCapture {
    Session session;
    std::string device_name;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
};

inline constexpr const char* kNoInputDevice = "no input device — the system has no microphone selected";
inline constexpr std::chrono::milliseconds kCycle{66};

// Starts the capture thread over the take's open, empty audio file and waits
// until it has opened the device. Every refusal (`Audio`) leaves no spool
// file behind. `app` outlives the thread: the session's owner joins it.
quorvane_support::Result<OpenedCapture, error::BridgeError> open_capture(
    shell::AppHandle& app, std::shared_ptr<AudioSource> source, voice_spool::TakeFile file,
    Take take, bool dictation, std::uint64_t take_number);

// Writes what is still pending, finishes the writer, judges the take and
// ends it in its spool (a take not kept loses its files).
Finished finish_take(voice_spool::TakeWriter writer, std::span<const float> pending, const Take& take,
                     bool release, bool failed, std::chrono::steady_clock::duration elapsed);

// "voice:level" / "dictation://level": "take" only for dictation.
struct LevelEvent {
    float rms = 0.0f;
    float peak = 0.0f;
    double seconds = 0.0;  // audio written so far
    bool capped = false;
    std::optional<std::uint64_t> take;

    nlohmann::ordered_json to_json() const;
};

// "voice:error": a voice note whose capture failed on its own.
struct ErrorEvent {
    std::string message;
    bool kept = false;

    nlohmann::ordered_json to_json() const;
};

}  // namespace quorvane::voice
