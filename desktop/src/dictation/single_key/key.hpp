// The two keys that can start dictation on their own, and how each one's
// modifier changes are read: its code, the bit set while it is down, and the
// other modifiers whose presence at the press makes it part of a chord.
#pragma once

#include <cstdint>

#include "shell/key_listener.hpp"

namespace quorvane::dictation::single_key {

// One byte, as the trigger stores it: 1 the Fn key, 0 the right Alt key.
enum class SingleKey : std::uint8_t { RightOption = 0, Fn = 1 };

struct KeyBits {
    std::uint16_t code;
    std::uint64_t flag;
    std::uint64_t spoiling;
};

constexpr KeyBits bits_of(SingleKey key) {
    using namespace quorvane::shell;
    if (key == SingleKey::Fn)
        return {kFnCode, kFlagFn, kFlagShift | kFlagControl | kFlagAlt | kFlagSuper};
    return {kRightAltCode, kFlagRightAlt,
            kFlagLeftAlt | kFlagShift | kFlagControl | kFlagSuper | kFlagFn};
}

constexpr shell::ListenKey listen_key(SingleKey key) {
    return key == SingleKey::Fn ? shell::ListenKey::Fn : shell::ListenKey::RightAlt;
}

}  // namespace quorvane::dictation::single_key
