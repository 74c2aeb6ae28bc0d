// What the clean-up subsystem asks of a local clean-up model. It holds one
// such engine per process, owned and dynamically dispatched, and uses it from
// its clean-up thread only: neither operation may run beside another.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_llm/cleanup_error.hpp"

namespace quorvane_llm {

class CleanupEngine {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~CleanupEngine() = default;

    // The cleaned transcript. Blank or absent instructions mean the built-in
    // ones; `deadline` is a monotonic instant.
    virtual CleanupResult<std::string> clean(std::string_view transcript,
                                             std::optional<std::string_view> instructions,
                                             Deadline deadline) = 0;
    // Prepares the model for these instructions ahead of a dictation.
    virtual CleanupResult<void> warm(std::optional<std::string_view> instructions) = 0;
};

}  // namespace quorvane_llm
