// Keeping the wanted speech model warm ahead of use: every request bumps a
// generation, and only the newest keep pass acts once it gets the gate.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "dispatch/state_registry.hpp"

namespace quorvane::stt {

// Each returns the started keep pass, or none when the speech state is not
// registered or nothing was ever asked for.
std::optional<std::shared_future<void>> preload(dispatch::StateRegistry& states,
                                                std::optional<std::string> language,
                                                std::optional<std::string> model);
std::optional<std::shared_future<void>> keep_wanted(dispatch::StateRegistry& states);

}  // namespace quorvane::stt
