// Turns the watched key's modifier changes, and ticks while it is down, into
// press, release and chord reports. A hold is a press once it has lasted
// 200 ms without other input, and a release at its end; a tap shorter than
// that is reported at its end as a press and a release together; other
// input within 1 s of the press makes a hold a chord, and before the hold is
// decided silently spoils the press. The detector owns no clock: every
// instant comes from its caller, so a scripted stream drives it exactly.
#pragma once

#include <chrono>
#include <vector>

#include "dictation/single_key/key.hpp"
#include "shell/key_listener.hpp"

namespace quorvane::dictation::single_key {

using Instant = shell::KeyInstant;
using KeyProbe = shell::ModifierProbe;

inline constexpr auto kHoldThreshold = std::chrono::milliseconds(200);
inline constexpr auto kChordWindow = std::chrono::seconds(1);
inline constexpr auto kSnapWindow = std::chrono::milliseconds(50);
inline constexpr auto kTick = std::chrono::milliseconds(20);

struct KeyReport {
    enum class Kind { Press, Release, Chord };
    Kind kind = Kind::Press;
    Instant at{};  // none for a chord
    friend bool operator==(const KeyReport&, const KeyReport&) = default;
};
using Reports = std::vector<KeyReport>;

class KeyDetector {
public:
    enum class State { Idle, Down, Held, Spoiled };

    explicit KeyDetector(SingleKey key) : key_(key) {}

    Reports on_flags(std::uint16_t key_code, std::uint64_t flags, Instant at,
                     const KeyProbe& probe);
    Reports on_tick(Instant now, const KeyProbe& probe);

    State state() const { return state_; }
    // Ticks are wanted while the key is down and undecided or held.
    bool wants_ticks() const { return state_ == State::Down || state_ == State::Held; }

private:
    Instant snapped(Instant at, const KeyProbe& probe) const;
    // Other input later than `from` and no later than `to`.
    static bool other_input_inside(const KeyProbe& probe, Instant from, Instant to);

    SingleKey key_;
    State state_ = State::Idle;
    Instant pressed_{};
};

}  // namespace quorvane::dictation::single_key
