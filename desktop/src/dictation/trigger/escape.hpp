// Escape while dictating: Escape (and the Escape combinations the held
// dictation key makes) is held desktop-wide only while a take is opening or
// listening, so it works normally everywhere else. The thread
// "dictation-esc" keeps the held set in line with the live take and with
// what starts dictation; pokes coalesce, since each pass recomputes the
// whole set. A stuck take cannot keep Escape from everyone: while keys are
// held, the thread asks every few seconds whether a dictation capture still
// runs, and lets go when none does.
//
// Locks: the escape lock is never held while another lock is taken or a key
// is grabbed or released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictation/pipeline/dictation_state.hpp"
#include "dictation/trigger/status.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::dictation::trigger {

// The keys the thread holds, over the desktop's hot keys.
class EscKeys {
public:
    virtual ~EscKeys() = default;
    virtual quorvane_support::Result<void, std::string> grab(const std::string& accelerator) = 0;
    virtual void release(const std::string& accelerator) = 0;
    virtual bool held(const std::string& accelerator) = 0;
};

// What a take's news means for Escape.
enum class TakeNews { Opening, Listening, Ended };

// The keys wanted while a take is live, by what is in force.
std::vector<std::string> escape_set(const Active& active);

class EscapeHold {
public:
    EscapeHold(EscKeys& keys, std::function<Active()> active, std::function<bool()> capture_running,
               std::chrono::milliseconds recheck = std::chrono::seconds(5));
    // Ends the thread and releases what it held.
    ~EscapeHold();

    // The take observer: opening or listening news of a take newer than
    // every ended one makes it live; any other news ends it.
    void observe(std::uint64_t take, TakeNews news);
    // A take that Escape cancelled is over at once.
    void ended(std::uint64_t take);
    void poke();

    std::optional<std::uint64_t> live_take() const;
    std::vector<std::string> grabbed() const;

private:
    void loop();
    void pass();

    EscKeys& keys_;
    std::function<Active()> active_;
    std::function<bool()> capture_running_;
    std::chrono::milliseconds recheck_;

    mutable std::mutex mutex_;  // the escape lock
    std::condition_variable wake_;
    bool poked_ = false;
    bool stopping_ = false;
    std::optional<std::uint64_t> live_take_;
    std::uint64_t ended_up_to_ = 0;
    std::vector<std::string> grabbed_;  // written by the thread only
    std::thread thread_;
};

// The keys held over the platform's system-wide hot keys; a press of any
// of them runs `pressed` (on the event-loop thread), a release nothing.
class LiveKeys final : public EscKeys {
public:
    LiveKeys(shell::Platform& platform, std::function<void()> pressed)
        : platform_(platform), pressed_(std::move(pressed)) {}
    quorvane_support::Result<void, std::string> grab(const std::string& accelerator) override;
    void release(const std::string& accelerator) override;
    bool held(const std::string& accelerator) override;

private:
    shell::Platform& platform_;
    std::function<void()> pressed_;
};

// What a take's notice means for Escape: opening and "listening" keep the
// take live; every other notice ends it.
TakeNews escape_news(const pipeline::TakeNews& news) noexcept;

// Stops the running dictation capture and says its take "cancelled"; the
// cancellation Escape, sleep, a locked screen and a reloaded pill share.
void cancel_dictation(dispatch::StateRegistry& states, dispatch::EventSink& events);
// The same on a thread of its own; the caller does not wait.
void cancel_off_thread(dispatch::StateRegistry& states, dispatch::EventSink& events);

// Escape pressed: on a thread of its own, "dictation:esc" to the pill when a
// take is live, the cancellation, the take over, and Escape let go at once.
void on_escape(dispatch::StateRegistry& states, dispatch::EventSink& events,
               const std::shared_ptr<EscapeHold>& hold);

// The "dictation-esc" thread over the platform's hot keys, with the take
// observer registered on the dictation state (when one is registered and
// no observer is set yet). `active` reads what starts dictation now.
struct Escape {
    std::shared_ptr<LiveKeys> keys;
    std::shared_ptr<EscapeHold> hold;
};
Escape start_escape(shell::Platform& platform, dispatch::StateRegistry& states,
                    dispatch::EventSink& events, std::function<Active()> active);

}  // namespace quorvane::dictation::trigger
