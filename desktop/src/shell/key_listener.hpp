// Listening to the modifier keys desktop-wide, for the single-key dictation
// trigger. A listener sees only modifier changes and never swallows a key,
// so ordinary typing passes it by. The flag bits are one encoding for every
// backend: the key's own bit is set while it is down, and the chord bits
// name the other modifiers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

using KeyInstant = std::chrono::steady_clock::time_point;

// The keys a listener can watch, with the code its changes carry.
enum class ListenKey : std::uint8_t { RightAlt = 0, Fn = 1 };
inline constexpr std::uint16_t kRightAltCode = 61;
inline constexpr std::uint16_t kFnCode = 63;
inline constexpr std::uint16_t kOtherModifierCode = 0xffff;

inline constexpr std::uint64_t kFlagLeftAlt = 0x20;  // the left Alt key alone
inline constexpr std::uint64_t kFlagRightAlt = 0x40;
inline constexpr std::uint64_t kFlagShift = 0x20000;
inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagAlt = 0x80000;  // either Alt key
inline constexpr std::uint64_t kFlagSuper = 0x100000;
inline constexpr std::uint64_t kFlagFn = 0x800000;

// One modifier going down or up: when, every modifier's bit after it, and
// the code of the key that changed (kOtherModifierCode for keys other than
// the two a listener watches).
struct ModifierChange {
    KeyInstant at;
    std::uint64_t flags = 0;
    std::uint16_t key_code = kOtherModifierCode;
};

// What the desktop says at a moment: the last press of any other key or
// button, the last modifier change, and whether the watched key is down.
struct ModifierProbe {
    std::optional<KeyInstant> other_input;
    std::optional<KeyInstant> flags_changed;
    bool down = false;
};

// Why no listener could be made: the desktop refuses listening at all, the
// listener could not be built, or it did not answer in time.
struct ListenFailure {
    enum class Kind { Refused, NotMade, Late };
    Kind kind = Kind::NotMade;
    std::string text;
};

// Hears the watched key's changes. `on_change` runs on the listener's own
// thread; `on_lost` runs there once when the desktop connection is gone, and
// nothing is heard after it.
struct ModifierSinks {
    std::function<void(const ModifierChange&)> on_change;
    std::function<void()> on_lost;
};

class ModifierListener {
public:
    virtual ~ModifierListener() = default;
    // Ends the listener; no sink runs once it returned. Returns at once.
    virtual void stop() = 0;
    // From any thread, also after stop.
    virtual ModifierProbe probe() = 0;
};

using ListenResult = quorvane_support::Result<std::unique_ptr<ModifierListener>, ListenFailure>;

// Where listeners come from: the platform, or on its own in tests.
class ModifierSource {
public:
    virtual ~ModifierSource() = default;
    // Whether the desktop lets this program listen at all, asked afresh.
    virtual bool key_listening_allowed() = 0;
    // A listener for one key, with a thread of its own.
    virtual ListenResult listen_modifiers(ListenKey key, ModifierSinks sinks) = 0;
};

}  // namespace quorvane::shell
