/*
 * Runs a four-state machine over one key: a clean press goes from Idle to Down, and a tick turns
 * it into Held once it is long enough. Other input leads to Spoiled, which stays silent until the
 * key goes up or a new down arrives. Both entry points judge against pressed_, set when Down is
 * entered.
 */
#include "dictation/single_key/detector.hpp"

#include <algorithm>

namespace quorvane::dictation::single_key {

namespace {

KeyReport press(Instant at) {
    return {KeyReport::Kind::Press, at};
}
KeyReport release(Instant at) {
    return {KeyReport::Kind::Release, at};
}
KeyReport chord() {
    return {KeyReport::Kind::Chord, {}};
}

}  // namespace

Instant KeyDetector::snapped(Instant at, const KeyProbe& probe) const {
    // The desktop's own record of the change is the truer instant when it
    // is close behind the one the change carried.
    if (probe.flags_changed && *probe.flags_changed <= at &&
        at - *probe.flags_changed <= kSnapWindow)
        return *probe.flags_changed;
    return at;
}

bool KeyDetector::other_input_inside(const KeyProbe& probe, Instant from, Instant to) {
    return probe.other_input && *probe.other_input > from && *probe.other_input <= to;
}

Reports KeyDetector::on_flags(std::uint16_t key_code, std::uint64_t flags, Instant at,
                              const KeyProbe& probe) {
    const KeyBits bits = bits_of(key_);
    if (key_code != bits.code) {
        if (state_ == State::Down) {
            state_ = State::Spoiled;
        } else if (state_ == State::Held && at <= pressed_ + kChordWindow) {
            // Past the first second another modifier leaves the hold alone, so dictation goes on.
            state_ = State::Spoiled;
            return {chord()};
        }
        return {};
    }
    const bool down = (flags & bits.flag) != 0;
    if (down) {
        // A repeated down in Down or Held is ignored, which keeps pressed_ at the first instant.
        if (state_ == State::Idle || state_ == State::Spoiled) {
            if ((flags & bits.spoiling) != 0) {
                state_ = State::Spoiled;
            } else {
                state_ = State::Down;
                pressed_ = snapped(at, probe);
            }
        }
        return {};
    }
    const State was = state_;
    state_ = State::Idle;
    if (was == State::Held) {
        const Instant released = snapped(at, probe);
        // The earlier bound wins: a release at 300 ms checks up to 300, one at 5100 ms only up to
        // 1000.
        if (other_input_inside(probe, pressed_, std::min(pressed_ + kChordWindow, released)))
            return {chord()};
        return {release(at)};
    }
    if (was == State::Down) {
        if (other_input_inside(probe, pressed_, snapped(at, probe))) return {};
        return {press(pressed_), release(at)};
    }
    return {};
}

Reports KeyDetector::on_tick(Instant now, const KeyProbe& probe) {
    if (state_ == State::Held) {
        // Checked before the lost release below, so a chord wins when one tick sees both.
        if (other_input_inside(probe, pressed_, pressed_ + kChordWindow)) {
            state_ = State::Spoiled;
            return {chord()};
        }
        if (!probe.down) {
            state_ = State::Idle;
            return {release(now)};
        }
        return {};
    }
    if (state_ == State::Down) {
        if (probe.other_input && *probe.other_input > pressed_) {
            state_ = State::Spoiled;
            return {};
        }
        if (probe.down) {
            if (now - pressed_ < kHoldThreshold) return {};
            state_ = State::Held;
            // Stamped with the start of the hold, not with the tick that decided it.
            return {press(pressed_)};
        }
        state_ = State::Idle;
        return {press(pressed_), release(now)};
    }
    return {};
}

}  // namespace quorvane::dictation::single_key
