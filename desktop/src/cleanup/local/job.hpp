// What callers hand the clean-up thread. Each clean carries its own reply
// channel, so a caller that stopped waiting only loses a late reply, and
// the thread's job channel stays first in, first out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "cleanup/cleanup_error.hpp"
#include "offload/channel.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup::local {

using Instant = std::chrono::steady_clock::time_point;
using Cleaned = quorvane_support::Result<std::string, CleanupError>;

// `prompt` is present only when the caller's instructions are not blank.
struct CleanJob {
    offload::Channel<Cleaned>::Sender reply;
    std::string text;
    std::optional<std::string> prompt;
    Instant deadline;  // the job must not start after it
};

struct WarmJob {
    std::optional<std::string> prompt;
};

using Job = std::variant<CleanJob, WarmJob>;

// The sending end of the running worker's channel; the worker ends once
// every copy is gone and the jobs already posted have run.
using Worker = offload::Channel<Job>::Sender;

}  // namespace quorvane::cleanup::local
