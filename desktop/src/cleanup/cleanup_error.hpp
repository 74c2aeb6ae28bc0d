// The error of every transcript clean-up, local or through a provider: the
// local model's library defines it, so the engine and the clean-up subsystem
// speak one type.
#pragma once

#include "quorvane_llm/cleanup_error.hpp"

namespace quorvane::cleanup {

using CleanupError = quorvane_llm::CleanupError;

}  // namespace quorvane::cleanup
