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

#include "dictation/trigger/status.hpp"
#include "quorvane_support/result.hpp"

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

}  // namespace quorvane::dictation::trigger
