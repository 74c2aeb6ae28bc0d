// The clean-up a dictated take asks for: the on-device model or the user's
// own provider, each with optional instructions of the user's. No choice at
// all means the rules' text is kept.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::cleanup {

struct CleanupChoice {
    enum class Kind { Local, Byok };
    Kind kind = Kind::Local;
    // Absent when the page sent none, null, or only white space: the
    // built-in instructions apply.
    std::optional<std::string> prompt;
    friend bool operator==(const CleanupChoice&, const CleanupChoice&) = default;
};

// {"kind": "local"|"byok", "prompt": optional text}; any other key, a
// missing or unknown kind, or a prompt that is not text is refused with the
// reason, which the command layer reports as an argument error.
quorvane_support::Result<CleanupChoice, std::string> read_choice(const nlohmann::json& value);

}  // namespace quorvane::cleanup
