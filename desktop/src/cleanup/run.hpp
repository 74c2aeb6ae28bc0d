// Running the cleaner a take chose, away from the command threads: one
// blocking-pool task for the whole run. A local run waits for the clean-up
// thread at most the local state's budget; a provider run makes its one
// request. Whatever happens, a `Ran` comes back for `settle` to judge.
#pragma once

#include <optional>
#include <string>

#include "cleanup/choice.hpp"
#include "cleanup/outcome.hpp"
#include "dispatch/state_registry.hpp"

namespace quorvane::cleanup {

// Blocks until the run ends; never fails the caller. A cleaner whose state
// is not registered answers "unsupported".
Ran run_named(dispatch::StateRegistry& states, const CleanupChoice& choice, const std::string& text,
              const std::optional<std::string>& language);

// Asks the local cleaner to get ready; returns at once.
void warm(dispatch::StateRegistry& states, const CleanupChoice& choice);

}  // namespace quorvane::cleanup
