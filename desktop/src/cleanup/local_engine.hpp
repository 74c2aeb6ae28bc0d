// The clean-up subsystem's door to a local clean-up model (today only the
// llama.cpp engine): owned, dynamically dispatched, used from the clean-up
// thread alone.
#pragma once

#include "quorvane_llm/cleanup_engine.hpp"

namespace quorvane::cleanup::local {

using Engine = quorvane_llm::CleanupEngine;

}  // namespace quorvane::cleanup::local
