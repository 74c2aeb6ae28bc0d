// Running the cleaner a take chose, away from the command threads. Until
// the clean-up workers are built, a local run asks `LocalCleanup`, which has
// no engine yet, and a provider run has no provider to reach: both come
// back with an error, so `settle` keeps the rules' text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cleanup/choice.hpp"
#include "cleanup/outcome.hpp"
#include "dispatch/state_registry.hpp"

namespace quorvane::cleanup {

// The local run's budget from the moment it is handed over.
inline constexpr std::chrono::milliseconds kLocalBudget{5000};

// Blocks until the run ends; never fails the caller.
Ran run_named(dispatch::StateRegistry& states, const CleanupChoice& choice, const std::string& text,
              const std::optional<std::string>& language);

// Asks the local cleaner to get ready; returns at once.
void warm(dispatch::StateRegistry& states, const CleanupChoice& choice);

}  // namespace quorvane::cleanup
