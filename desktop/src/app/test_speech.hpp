// The speech engine of a test host run with "--test-speech FILE": every
// model counts as installed, and each decode answers the file's next line
// (the last one again once they run out), so the page's browser tests can
// run takes without a model file.
#pragma once

#include <filesystem>
#include <memory>

#include "quorvane_support/result.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::app {

// Fails with the line for standard error when the file cannot be read.
quorvane_support::Result<std::shared_ptr<stt::SttState>, std::string> scripted_speech(
    const std::filesystem::path& models, const std::filesystem::path& lines);

}  // namespace quorvane::app
