// Which shortcut and which single key should start dictation now. Until a
// chosen key's listener has proved that it hears keys, the fallback
// shortcut stays registered beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dictation/single_key/key.hpp"

namespace quorvane::dictation::single_key {

inline constexpr const char* kFallbackCombo = "Alt+Shift+Space";

// The listener's state as its owner keeps it.
enum class TapState : std::uint8_t { Off = 0, Proving = 1, Ok = 2, Stalled = 3, Dead = 4 };

// The trigger the user chose: nothing, a shortcut, or a single key.
struct Setting {
    enum class Kind { None, Combo, Key };
    Kind kind = Kind::None;
    std::string combo;
    SingleKey key = SingleKey::Fn;

    static Setting none() { return {}; }
    static Setting of_combo(std::string text) {
        return {Kind::Combo, std::move(text), SingleKey::Fn};
    }
    static Setting of_key(SingleKey key) { return {Kind::Key, {}, key}; }
    friend bool operator==(const Setting&, const Setting&) = default;
};

struct Plan {
    std::optional<std::string> combo;
    std::optional<SingleKey> key;
    friend bool operator==(const Plan&, const Plan&) = default;
};

Plan plan(const Setting& setting, bool permission_missing, TapState listener);

}  // namespace quorvane::dictation::single_key
