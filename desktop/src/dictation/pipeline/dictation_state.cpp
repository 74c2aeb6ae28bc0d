/*
 * Moves each take from opening through listening and finishing to a final stage, telling the
 * observer, the log and the event sink on the way. A listening take sits in started_; to_finish
 * moves its id to finishing_, where it waits for a final stage. One take is cancelled through
 * say_cancelled, while cancel_all first raises the cancelled_through_ mark and then gathers the
 * takes still held. say and say_last check that mark under the same started_mutex_ they emit
 * under.
 */
#include "dictation/pipeline/dictation_state.hpp"

#include <system_error>
#include <vector>

#include "diag/log.hpp"
#include "dictation/pipeline/records.hpp"

namespace quorvane::dictation::pipeline {

namespace fs = std::filesystem;

std::string spool_id_of(std::uint64_t take) {
    return "take-" + std::to_string(take);
}

DictationState::DictationState(const fs::path& data)
    : spool_(voice_spool::VoiceSpool::for_dictation(data)) {}

bool DictationState::observe(Observer observer) {
    std::lock_guard lock(started_mutex_);
    if (observer_ || !observer) return false;
    observer_ = std::move(observer);
    return true;
}

void DictationState::tell(std::uint64_t take, const TakeNews& news) {
    std::lock_guard lock(started_mutex_);
    tell_locked(take, news);
}

void DictationState::tell_locked(std::uint64_t take, const TakeNews& news) {
    if (observer_) observer_(take, news);
}

void DictationState::said_locked(dispatch::EventSink& events, std::uint64_t take,
                                 const Stage& stage) {
    tell_locked(take, TakeNews::said(stage));
    log_last_word(take, stage);
    events.emit(kStateEvent, dispatch::EventTarget::all(), state_event(take, stage));
}

// A moved-from guard has live_ false and stays silent. tell() takes started_mutex_, so a live
// guard must not be dropped while that lock is held.
DictationState::Opening::~Opening() {
    if (live_ && state_) state_->tell(take_, TakeNews::of(TakeNews::Kind::Abandoned));
}

DictationState::Opening DictationState::opening(dispatch::EventSink& events,
                                                voice::VoiceState& voice, std::uint64_t take) {
    Opening guard;
    guard.state_ = shared_from_this();
    guard.take_ = take;
    if (!cancelled(take)) {
        tell(take, TakeNews::of(TakeNews::Kind::Opening));
        guard.live_ = true;
        return guard;
    }
    if (voice.release_dictation(take)) say_cancelled(events, take);
    return guard;
}

bool DictationState::listening(dispatch::EventSink& events, voice::VoiceState& voice,
                               Opening& guard, Started record) {
    std::lock_guard lock(started_mutex_);
    const std::uint64_t take = record.take;
    // The mark catches a cancel_all, the slot a cancel of this one take; both are asked under the
    // lock, so no "cancelled" can be said between this check and "listening".
    if (cancelled(take) || !voice.holds_dictation(take)) return false;
    started_ = std::move(record);
    said_locked(events, take, Stage::of(Stage::Kind::Listening));
    guard.settle();
    return true;
}

std::optional<Started> DictationState::to_finish(std::uint64_t take) {
    std::lock_guard lock(started_mutex_);
    if (!started_ || started_->take != take) return std::nullopt;
    // Moving out of an optional leaves it engaged, so it is reset by hand; otherwise started_
    // would still seem to hold the take.
    std::optional<Started> out = std::move(started_);
    started_.reset();
    {
        std::lock_guard inner(finishing_mutex_);
        // Added while started_mutex_ is still held, so cancel_all finds the take in started_ or in
        // finishing_, with no gap between.
        finishing_.insert(take);
    }
    tell_locked(take, TakeNews::of(TakeNews::Kind::Finishing));
    return out;
}

void DictationState::say_cancelled(dispatch::EventSink& events, std::uint64_t take) {
    std::lock_guard lock(started_mutex_);
    if (started_ && started_->take == take) started_.reset();
    {
        std::lock_guard inner(finishing_mutex_);
        finishing_.erase(take);
    }
    said_locked(events, take, Stage::of(Stage::Kind::Cancelled));
}

bool DictationState::say(dispatch::EventSink& events, std::uint64_t take, const Stage& stage) {
    std::lock_guard lock(started_mutex_);
    if (cancelled(take)) return false;
    if (stage.ends_finishing()) {
        std::lock_guard inner(finishing_mutex_);
        finishing_.erase(take);
    }
    said_locked(events, take, stage);
    return true;
}

void DictationState::say_last(dispatch::EventSink& events, std::uint64_t take, const Stage& stage) {
    std::lock_guard lock(started_mutex_);
    // For example, take 5 is started and cancel_all has raised the mark to 5 but waits for the
    // lock. The record is dropped here, 5 goes into finishing_, and cancel_all then announces it
    // from there.
    bool taken_out = false;
    if (started_ && started_->take == take) {
        started_.reset();
        taken_out = true;
    }
    if (!cancelled(take)) {
        {
            std::lock_guard inner(finishing_mutex_);
            finishing_.erase(take);
        }
        said_locked(events, take, stage);
    } else if (taken_out) {
        // A `cancel_all` that raised the mark but has not yet taken the
        // lock still finds the take here and says "cancelled" for it.
        std::lock_guard inner(finishing_mutex_);
        finishing_.insert(take);
    }
}

void DictationState::cancel_all(dispatch::StateRegistry& states, dispatch::EventSink& events) {
    const std::uint64_t through = latest_.load();
    std::uint64_t mark = cancelled_through_.load();
    // The mark can only rise. With through at 5 and the mark at 3 it becomes 5; if another thread
    // sets 6 in between, the failed exchange reloads mark and the loop ends.
    while (mark < through && !cancelled_through_.compare_exchange_weak(mark, through)) {
    }
    std::optional<std::uint64_t> capture;
    if (auto voice = states.get<voice::VoiceState>()) capture = voice->cancel_dictation(spool_);

    std::lock_guard lock(started_mutex_);
    // A set, because the running capture and started_ can be the same take: finishing 3 and 4,
    // capture 5 and started 5 give 3, 4, 5.
    std::set<std::uint64_t> takes;
    {
        std::lock_guard inner(finishing_mutex_);
        takes.swap(finishing_);
    }
    if (capture) takes.insert(*capture);
    if (started_) {
        takes.insert(started_->take);
        started_.reset();
    }
    for (const std::uint64_t take : takes)
        said_locked(events, take, Stage::of(Stage::Kind::Cancelled));
}

void DictationState::forget_finishing(std::uint64_t take) {
    std::lock_guard inner(finishing_mutex_);
    finishing_.erase(take);
}

bool DictationState::is_finishing(std::uint64_t take) {
    std::lock_guard inner(finishing_mutex_);
    return finishing_.count(take) > 0;
}

void DictationState::wait_finishers() {
    std::optional<std::shared_future<void>> last;
    {
        std::lock_guard lock(finisher_mutex_);
        // Copied so the wait happens outside the lock; waiting under it would block whoever stores
        // the next task.
        last = last_finisher_;
    }
    if (last && last->valid()) last->wait();
}

void DictationState::attach(dispatch::StateRegistry& states, dispatch::EventSink& events) {
    // Just the addresses are kept, so both objects must outlive later calls of cancel_all().
    states_.store(&states);
    events_.store(&events);
}

void DictationState::cancel_all() {
    auto* states = states_.load();
    auto* events = events_.load();
    if (states && events) {
        cancel_all(*states, *events);
        return;
    }
    // An empty registry has no voice state, so a running capture isn't stopped here; the mark is
    // still raised and the observer still told.
    dispatch::StateRegistry none;
    dispatch::NullEventSink quiet;
    cancel_all(none, quiet);
}

quorvane_support::Result<void, voice_spool::IoError> DictationState::clear_spool() {
    return spool_.clear();
}

error::BridgeError unavailable() {
    return error::BridgeError::unsupported("dictation isn't available until the notebook opens");
}

void sweep_at_launch(const fs::path& data) {
    std::error_code ec;
    fs::remove_all(data / "dictation-spool", ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        diag::warn("dictation", "audio_crash_left_wasnt_removed",
                   {{"error", diag::Value::error(ec.message())}});
}

void at_quit(dispatch::StateRegistry& states, dispatch::EventSink& events) {
    auto state = states.get<DictationState>();
    if (!state) return;
    state->cancel_all(states, events);
    // Clearing follows the cancel, so a running capture has been cancelled before the spool is
    // emptied.
    if (auto cleared = state->spool().clear(); !cleared)
        diag::warn("dictation", "audio_left_for_next_launch",
                   {{"error", diag::Value::error(cleared.error().text())}});
}

}  // namespace quorvane::dictation::pipeline
