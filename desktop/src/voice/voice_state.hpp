// The one owner of the microphone: at most one voice-note capture and one
// dictation slot. Its lock is held only to read and swap fields, never while
// a capture thread is told, awaited or joined, a device opens or the spool
// is touched: a waiter takes the session out first and waits outside.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"
#include "telemetry/telemetry.hpp"
#include "telemetry/voice_cells.hpp"
#include "voice/capture.hpp"
#include "voice/dictation_hooks.hpp"

namespace quorvane::voice {

// How a session ended: no `Finished` when the thread ended without one.
std::optional<Finished> end_session(Session session, Cmd command);

class VoiceState {
public:
    explicit VoiceState(std::shared_ptr<telemetry::TelemetryRecorder> usage = nullptr)
        : usage_(std::move(usage)) {}

    // The voice-note side.
    std::uint64_t next_take() { return takes_.fetch_add(1) + 1; }
    // The dictation check of a starting voice note; on success the caller
    // holds an opening mark until `note_opened` or `note_refused`.
    quorvane_support::Result<void, error::BridgeError> begin_note();
    void end_note_opening();
    void store_note(Session session);
    std::optional<Session> take_note();
    // The running voice note, if any, records on without a byte cap.
    void lift_note_cap();

    // Ends the running voice note and releases it to the spool's own
    // scheduling: 2 nothing was running, 1 its audio was kept (or no
    // `Finished` came), 0 nothing was kept.
    int close();
    // Ends the running voice note and removes its take, unless a failed
    // capture kept audio that is not a question take.
    void discard(voice_spool::VoiceSpool& spool);

    void arm(std::optional<telemetry::SttSource> source);
    std::optional<telemetry::SttSource> disarm();
    void emit(const std::vector<telemetry::Cell>& cells);

    // The dictation side.
    quorvane_support::Result<void, error::BridgeError> claim_dictation(std::uint64_t take);
    bool holds_dictation(std::uint64_t take);
    bool release_dictation(std::uint64_t take);
    // After `claim_dictation`: true when the capture runs, false when the
    // claim was cancelled while the device opened (the take is removed).
    quorvane_support::Result<bool, error::BridgeError> open_dictation(
        shell::AppHandle& app, std::shared_ptr<AudioSource> source, voice_spool::VoiceSpool spool,
        voice_spool::TakeFile file, std::string spool_id, std::uint64_t take);
    struct Stopped {
        std::uint64_t take = 0;
        std::string spool_id;
        HeardResult heard;
    };
    std::optional<Stopped> stop_dictation(voice_spool::VoiceSpool& spool);
    std::optional<std::uint64_t> cancel_dictation(voice_spool::VoiceSpool& spool);
    bool dictation_failed(std::uint64_t take);

private:
    struct Idle {};
    struct Claimed {
        std::uint64_t take;
    };
    struct Open {
        Session session;
        std::uint64_t take;
    };
    using Slot = std::variant<Idle, Claimed, Open>;

    std::mutex mutex_;
    std::optional<Session> note_;
    Slot dictation_ = Idle{};
    std::uint32_t opening_ = 0;
    std::optional<telemetry::SttSource> armed_;
    std::shared_ptr<telemetry::TelemetryRecorder> usage_;
    std::atomic<std::uint64_t> takes_{0};
};

// What a stopped dictation capture heard, or why it has nothing.
HeardResult dictation_heard(const Finished& finished);

}  // namespace quorvane::voice
