// The dictation history store and the dictation state, as the set-up step
// registers them.
#pragma once

#include <filesystem>

#include "dictation/history/history_store.hpp"

namespace quorvane::dictation {

// The dictation state: no take, no trigger.
struct DictationState {
    std::filesystem::path data;
};

}  // namespace quorvane::dictation
