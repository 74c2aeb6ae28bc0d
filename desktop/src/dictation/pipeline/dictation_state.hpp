// The dictation state: one per process, from the set-up step to exit. It
// mints take ids, holds the take whose capture runs (`started`) and the ids
// of takes that stopped capturing and have not come to a final stage
// (`finishing`), and silences every take up to `cancelled_through`.
//
// Locks: `started` is the pipeline's main lock: every stage said, every
// observer notice and every cancellation check happens under it, so no
// stage of a take is emitted after its "cancelled". `finishing` is taken
// inside `started` or alone, `last_finisher` alone, and `gate` (start and
// stop only) is never taken under another of them. The observer runs under
// `started` and must not call back into the pipeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "cleanup/choice.hpp"
#include "dictation/deliver/target.hpp"
#include "dictation/pipeline/stage.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "quorvane_support/result.hpp"
#include "stt/stt_state.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::dictation::pipeline {

// One take, from its start until its finishing work ends. Dropping it
// releases the focus element and the speech guard.
struct Started {
    deliver::FocusTarget target;
    std::optional<cleanup::CleanupChoice> cleanup;
    std::string spool_id;  // "take-" and the take id
    std::string vocabulary;
    std::optional<std::string> language;
    std::optional<std::string> model;
    std::uint64_t take = 0;
    std::uint64_t history_generation = 0;
    std::shared_ptr<stt::Dictating> speech;
    std::int64_t started_at_ms = 0;  // UTC
};

std::string spool_id_of(std::uint64_t take);

class DictationState : public std::enable_shared_from_this<DictationState> {
public:
    using Observer = std::function<void(std::uint64_t take, const TakeNews& news)>;

    // Over the dictation spool of `data`; counters at 0, no observer.
    explicit DictationState(const std::filesystem::path& data);

    voice_spool::VoiceSpool& spool() noexcept { return spool_; }
    std::mutex& gate() noexcept { return gate_; }

    std::uint64_t mint() noexcept { return latest_.fetch_add(1) + 1; }
    std::uint64_t latest() const noexcept { return latest_.load(); }
    std::uint64_t cancelled_through() const noexcept { return cancelled_through_.load(); }
    bool cancelled(std::uint64_t take) const noexcept { return take <= cancelled_through_.load(); }

    // Sets the observer once; false (and it is dropped) when one is set.
    bool observe(Observer observer);
    void tell(std::uint64_t take, const TakeNews& news);

    // A take whose capture is being opened. A live guard dropped unsettled
    // tells `Abandoned`.
    class Opening {
    public:
        Opening() = default;
        Opening(Opening&& other) noexcept
            : state_(std::move(other.state_)),
              take_(other.take_),
              live_(std::exchange(other.live_, false)) {}
        Opening& operator=(Opening&&) = delete;
        ~Opening();
        bool live() const noexcept { return live_; }
        void settle() noexcept { live_ = false; }

    private:
        friend class DictationState;
        std::shared_ptr<DictationState> state_;
        std::uint64_t take_ = 0;
        bool live_ = false;
    };
    // A cancelled take gives its slot back at once (saying "cancelled" when
    // it still held it) and a guard that is not live.
    Opening opening(dispatch::EventSink& events, voice::VoiceState& voice, std::uint64_t take);
    // Stores the record and says "listening" when the take is live and
    // still holds the slot; otherwise drops it, leaving the guard unsettled.
    bool listening(dispatch::EventSink& events, voice::VoiceState& voice, Opening& guard,
                   Started record);
    // The started record of `take`, queued to finish; none when another
    // take (or none) is started.
    std::optional<Started> to_finish(std::uint64_t take);
    void say_cancelled(dispatch::EventSink& events, std::uint64_t take);
    // Says a stage of a finishing take; false when the take is silenced.
    bool say(dispatch::EventSink& events, std::uint64_t take, const Stage& stage);
    // A final stage of a take that never reached a finishing task.
    void say_last(dispatch::EventSink& events, std::uint64_t take, const Stage& stage);
    // Silences every take minted so far, stops a running capture and says
    // "cancelled" for each take not yet final, in ascending id order.
    void cancel_all(dispatch::StateRegistry& states, dispatch::EventSink& events);
    void forget_finishing(std::uint64_t take);
    bool is_finishing(std::uint64_t take);

    // The most recent finishing task, replaced under its lock by each new one.
    std::mutex& finisher_lock() noexcept { return finisher_mutex_; }
    std::optional<std::shared_future<void>>& last_finisher() noexcept { return last_finisher_; }
    // Waits until every finishing task spawned so far has ended.
    void wait_finishers();

    // What the emptying calls: `cancel_all` over the registry and events the
    // set-up attached (without them, takes are only silenced), and the spool
    // cleared.
    void attach(dispatch::StateRegistry& states, dispatch::EventSink& events);
    void cancel_all();
    quorvane_support::Result<void, voice_spool::IoError> clear_spool();

private:
    void tell_locked(std::uint64_t take, const TakeNews& news);
    void said_locked(dispatch::EventSink& events, std::uint64_t take, const Stage& stage);

    voice_spool::VoiceSpool spool_;
    std::mutex gate_;
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<std::uint64_t> cancelled_through_{0};
    std::mutex started_mutex_;
    std::optional<Started> started_;
    std::mutex finishing_mutex_;
    std::set<std::uint64_t> finishing_;
    std::mutex finisher_mutex_;
    std::optional<std::shared_future<void>> last_finisher_;
    Observer observer_;
    std::atomic<dispatch::StateRegistry*> states_{nullptr};
    std::atomic<dispatch::EventSink*> events_{nullptr};
};

// The error of every dictation step that needs the notebook's states.
error::BridgeError unavailable();

// Removes "dictation-spool" of `data` with everything in it; run before the
// state is made.
void sweep_at_launch(const std::filesystem::path& data);
// At exit: every take cancelled, then the dictation spool cleared.
void at_quit(dispatch::StateRegistry& states, dispatch::EventSink& events);

}  // namespace quorvane::dictation::pipeline
