// The pipeline's place in the program: made by the set-up step before the
// notebook opens, over a dictation spool swept of what a crash left.
#pragma once

#include <filesystem>

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::dictation::pipeline {

// Sweeps the spool, registers the state and the hand-over a failing
// capture calls.
void install(shell::AppHandle& app, const std::filesystem::path& data);

}  // namespace quorvane::dictation::pipeline
