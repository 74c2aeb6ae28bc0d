// The dictation history store and the dictation state, as the set-up step
// registers them.
#pragma once

#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/dictation_state.hpp"

namespace quorvane::dictation {

using pipeline::DictationState;

}  // namespace quorvane::dictation
