// The worker's engines on the real whisper.cpp and Parakeet libraries, when
// the build has them.
#pragma once

#include <filesystem>

#include "stt/engine.hpp"

namespace quorvane::engine {

// Opens the model at `path` on the processor with `threads` decoder
// threads. Both libraries' logs are switched off before the first open. A
// build without the native inference libraries answers an Open error.
OpenResult open_native(const std::filesystem::path& path, bool parakeet, unsigned threads);

}  // namespace quorvane::engine
