/*
 * Keeps Escape grabbed while a take is live and turns a press of it into a cancellation. Take news
 * and pokes only change state under the lock and wake the thread; the thread alone grabs and
 * releases, by comparing what it holds with what escape_set asks for now. A press goes through
 * LiveKeys to on_escape, which cancels on a worker and then ends the take in the hold, so the next
 * pass lets the keys go. start_escape wires these parts together.
 */
#include "dictation/trigger/escape.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "offload/runtime.hpp"
#include "panics/panics.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::trigger {

std::vector<std::string> escape_set(const Active& active) {
    std::vector<std::string> keys{"Escape"};
    switch (active.kind) {
        case Active::Kind::SingleKey:
            // While the right Option key is down, Escape arrives as Alt+Escape, which a grab of
            // plain Escape would not match.
            if (active.key == SingleKey::RightOption) keys.push_back("Alt+Escape");
            break;
        case Active::Kind::Fallback:
        case Active::Kind::Combo: {
            // The combination's modifiers, with Escape for its key.
            const auto last = active.combo.rfind('+');
            // "Ctrl+Shift+D" adds "Ctrl+Shift+Escape"; a lone key such as "F9" has no '+' and adds
            // nothing.
            if (last != std::string::npos) keys.push_back(active.combo.substr(0, last) + "+Escape");
            break;
        }
        case Active::Kind::None:
            break;
    }
    return keys;
}

EscapeHold::EscapeHold(EscKeys& keys, std::function<Active()> active,
                       std::function<bool()> capture_running, std::chrono::milliseconds recheck)
    : keys_(keys),
      active_(std::move(active)),
      capture_running_(std::move(capture_running)),
      recheck_(recheck) {
    // Started in the body, once every other member is initialised, because loop() reads them at
    // once.
    thread_ = std::thread([this] { loop(); });
}

EscapeHold::~EscapeHold() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void EscapeHold::observe(std::uint64_t take, TakeNews news) {
    {
        std::lock_guard lock(mutex_);
        if (news != TakeNews::Ended) {
            // Late news cannot revive a take: after take 7 ended, Listening for 7 is ignored,
            // while Opening for 8 makes 8 live.
            if (take > ended_up_to_) live_take_ = take;
        } else {
            ended_up_to_ = std::max(ended_up_to_, take);
            // The end of an older take leaves a newer one alone: with 8 live, the end of 7 does
            // not clear it.
            if (live_take_ && *live_take_ <= take) live_take_.reset();
        }
    }
    poke();
}

void EscapeHold::ended(std::uint64_t take) {
    observe(take, TakeNews::Ended);
}

void EscapeHold::poke() {
    {
        std::lock_guard lock(mutex_);
        poked_ = true;
    }
    wake_.notify_all();
}

std::optional<std::uint64_t> EscapeHold::live_take() const {
    std::lock_guard lock(mutex_);
    return live_take_;
}

std::vector<std::string> EscapeHold::grabbed() const {
    std::lock_guard lock(mutex_);
    return grabbed_;
}

void EscapeHold::loop() {
    panics::set_thread_name("dictation-esc");
    for (;;) {
        bool recheck = false;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return poked_ || stopping_; };
            // With nothing grabbed there is nothing to let go of, so the wait has no time limit.
            // Otherwise wait_for answers false on a timeout without a poke or a stop, and that
            // sets `recheck`.
            if (grabbed_.empty())
                wake_.wait(lock, ready);
            else
                recheck = !wake_.wait_for(lock, recheck_, ready);
            if (stopping_) break;
            poked_ = false;
        }
        // The callback runs with the escape lock released, since it reaches into the dictation
        // state.
        if (recheck && !capture_running_()) {
            // No capture runs: the take is over, whatever news was lost.
            std::lock_guard lock(mutex_);
            // Raising ended_up_to_ as well keeps delayed news of this take from making it live
            // again.
            if (live_take_)
                ended_up_to_ = std::max(ended_up_to_, *std::exchange(live_take_, std::nullopt));
        }
        pass();
    }
    // At exit nothing stays held.
    std::vector<std::string> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(grabbed_);
    }
    // Released without the lock, from the swapped-out list; a key the desktop no longer reports as
    // registered is skipped.
    for (const std::string& key : held)
        if (keys_.held(key)) keys_.release(key);
}

// Works from a snapshot so that no key call happens under the lock. The copy of grabbed_ cannot go
// stale, because only this thread writes it; news that arrives meanwhile sets poked_ and brings
// another pass.
void EscapeHold::pass() {
    bool live;
    std::vector<std::string> held;
    {
        std::lock_guard lock(mutex_);
        live = live_take_.has_value();
        held = grabbed_;
    }
    const std::vector<std::string> wanted =
        live ? escape_set(active_()) : std::vector<std::string>{};
    // Keys that are no longer wanted go first. If the combination changes from Ctrl+D to Alt+D
    // during a take, Ctrl+Escape is released, Escape stays, and Alt+Escape is grabbed below.
    for (const std::string& key : held)
        if (std::find(wanted.begin(), wanted.end(), key) == wanted.end() && keys_.held(key))
            keys_.release(key);
    std::vector<std::string> now;
    for (const std::string& key : wanted) {
        if (keys_.held(key)) {
            now.push_back(key);
        } else if (keys_.grab(key)) {
            now.push_back(key);
        } else {
            // A refused key stays out of `now` and is tried again at the next pass: at the recheck
            // if another key is held, otherwise at the next poke.
            diag::warn("dictation", "esc_not_grabbed");
        }
    }
    std::lock_guard lock(mutex_);
    grabbed_ = std::move(now);
}

quorvane_support::Result<void, std::string> LiveKeys::grab(const std::string& accelerator) {
    // The handler gets its own copy, so it does not depend on this object still existing when a
    // key is pressed.
    auto pressed = pressed_;
    auto held = platform_.hot_keys().register_key(accelerator, [pressed](shell::KeyEdge edge) {
        if (edge == shell::KeyEdge::Pressed && pressed) pressed();
    });
    if (!held) return quorvane_support::fail(held.error());
    return {};
}

void LiveKeys::release(const std::string& accelerator) {
    platform_.hot_keys().unregister_key(accelerator);
}

bool LiveKeys::held(const std::string& accelerator) {
    return platform_.hot_keys().registered(accelerator);
}

TakeNews escape_news(const pipeline::TakeNews& news) noexcept {
    switch (news.kind) {
        case pipeline::TakeNews::Kind::Opening:
            return TakeNews::Opening;
        case pipeline::TakeNews::Kind::Said:
            // Of the stages a take can report, only Listening keeps it live.
            return news.stage.kind == pipeline::Stage::Kind::Listening ? TakeNews::Listening
                                                                       : TakeNews::Ended;
        case pipeline::TakeNews::Kind::Abandoned:
        case pipeline::TakeNews::Kind::Finishing:
            break;
    }
    return TakeNews::Ended;
}

void cancel_dictation(dispatch::StateRegistry& states, dispatch::EventSink& events) {
    auto state = states.get<pipeline::DictationState>();
    auto voice = states.get<voice::VoiceState>();
    if (!state || !voice) return;
    // The notice goes out only when the voice state hands back a cancelled take, so a call with
    // nothing to cancel says nothing.
    if (auto cancelled = voice->cancel_dictation(state->spool()))
        state->say_cancelled(events, *cancelled);
}

namespace {

// A short-lived worker; where no thread can be started the work runs here,
// since a take left listening would keep Escape from everyone.
void detached(std::function<void()> work) {
    // An exception that left a thread's function would end the process, so it is caught and
    // reported here.
    auto guarded = [work = std::move(work)] {
        try {
            work();
        } catch (...) {
            offload::report_current_panic();
        }
    };
    try {
        // The thread receives a copy, which leaves `guarded` whole for the direct call when the
        // constructor throws.
        std::thread(guarded).detach();
    } catch (const std::system_error&) {
        guarded();
    }
}

}  // namespace

void cancel_off_thread(dispatch::StateRegistry& states, dispatch::EventSink& events) {
    // Both are captured by reference and the worker is detached, so they must outlive it.
    detached([&states, &events] { cancel_dictation(states, events); });
}

void on_escape(dispatch::StateRegistry& states, dispatch::EventSink& events,
               const std::shared_ptr<EscapeHold>& hold) {
    // Read before the worker starts, so that ended() names the take that was live at the press and
    // not one that began during the cancellation.
    const auto live = hold->live_take();
    detached([&states, &events, hold, live] {
        if (live) events.emit("dictation:esc", dispatch::EventTarget::window("dictation"));
        cancel_dictation(states, events);
        if (live)
            hold->ended(*live);
        else
            hold->poke();
    });
}

Escape start_escape(shell::Platform& platform, dispatch::StateRegistry& states,
                    dispatch::EventSink& events, std::function<Active()> active) {
    // The keys' handler reaches the hold made after them.
    auto slot = std::make_shared<std::weak_ptr<EscapeHold>>();
    Escape out;
    // A press before the slot is filled, or after the hold is gone, does nothing.
    out.keys = std::make_shared<LiveKeys>(platform, [&states, &events, slot] {
        if (auto hold = slot->lock()) on_escape(states, events, hold);
    });
    auto state = states.get<pipeline::DictationState>();
    // A capture runs while the dictation spool records a take.
    auto running = [state] { return state && state->spool().taking().has_value(); };
    out.hold = std::make_shared<EscapeHold>(*out.keys, std::move(active), std::move(running));
    *slot = out.hold;
    if (state) {
        // Weak, so that the observer kept by the dictation state does not keep the hold and its
        // thread alive.
        std::weak_ptr<EscapeHold> weak = out.hold;
        state->observe([weak](std::uint64_t take, const pipeline::TakeNews& news) {
            if (auto hold = weak.lock()) hold->observe(take, escape_news(news));
        });
    }
    return out;
}

}  // namespace quorvane::dictation::trigger
