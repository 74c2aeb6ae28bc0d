// From a clean-up run to the text a take delivers: a run's result is judged
// by the faithfulness guard, and whatever the model got wrong or could not
// do leaves the rules' text in place, so a take never loses its text to a
// clean-up failure. At most one of `guard` and `error` is set.
#pragma once

#include <optional>
#include <string>

#include "cleanup/choice.hpp"
#include "cleanup/cleanup_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup {

// The key of the on-device clean-up model, the local cleaner's name.
inline constexpr const char* kLocalCleaner = "qwen3.5-2b";

using RunResult = quorvane_support::Result<std::string, CleanupError>;

struct Ran {
    std::optional<std::string> cleaner;  // known to provider runs only
    RunResult result;

    // The name the run is recorded under.
    static std::string cleaner_for(const std::optional<std::string>& cleaner,
                                   const CleanupChoice& choice);
};

struct Outcome {
    std::string text;
    std::string cleaner;
    std::optional<std::string> guard;
    std::optional<std::string> error;

    // A take without model clean-up.
    static Outcome rules(std::string text);
};

// Writes the "cleanup" "fallback" record whenever the rules' text stays.
Outcome settle(const std::string& rules_text, const std::string& cleaner, const RunResult& result,
               const std::optional<std::string>& language);

}  // namespace quorvane::cleanup
