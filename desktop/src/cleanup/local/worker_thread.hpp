// The body of the clean-up thread "quorvane-cleanup".
#pragma once

#include <filesystem>
#include <memory>

#include "cleanup/local/engine_open.hpp"
#include "cleanup/local/job.hpp"
#include "stt/worker_parts.hpp"

namespace quorvane::cleanup::local {

// Takes jobs in posting order until every sender is gone, then frees the
// engine and, last, counts the thread out through `alive`.
void serve(offload::Channel<Job>::Receiver jobs, std::filesystem::path model,
           std::shared_ptr<const Opener> opener, std::unique_ptr<stt::EngineThreads::Guard> alive);

}  // namespace quorvane::cleanup::local
