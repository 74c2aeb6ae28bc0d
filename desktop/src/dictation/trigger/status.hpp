// What starts dictation now, and the status the pages read and follow.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dictation/single_key/key.hpp"

namespace quorvane::dictation::trigger {

using single_key::SingleKey;

// In force: the single key (its listener heard keys), the fallback shortcut
// standing in for a single key, a chosen combination, or nothing.
struct Active {
    enum class Kind { SingleKey, Fallback, Combo, None };
    Kind kind = Kind::None;
    SingleKey key = SingleKey::Fn;  // for SingleKey
    std::string combo;              // for Combo and Fallback: the registered text
    friend bool operator==(const Active&, const Active&) = default;
};

// The answer of the trigger commands and the payload of
// "dictation:trigger"; equal when all five values are.
struct TriggerStatus {
    std::string active = "none";
    std::optional<std::string> single_key;
    std::string permission = "granted";
    std::string tap = "off";
    std::optional<std::string> refused;
    friend bool operator==(const TriggerStatus&, const TriggerStatus&) = default;

    nlohmann::ordered_json to_json() const;
};

const char* key_word(SingleKey key);

}  // namespace quorvane::dictation::trigger
