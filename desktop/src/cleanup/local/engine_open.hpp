// How the clean-up thread gets its engine, and how a text's tokens are
// counted without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "cleanup/cleanup_error.hpp"
#include "quorvane_llm/cleanup_engine.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup::local {

// A local clean-up model (today only the llama.cpp engine): owned,
// dynamically dispatched, used from the clean-up thread alone.
using EngineBox = std::unique_ptr<quorvane_llm::CleanupEngine>;
using Opener =
    std::function<quorvane_support::Result<EngineBox, CleanupError>(const std::filesystem::path&)>;
using TokenCounter =
    std::function<std::optional<std::size_t>(const std::filesystem::path&, std::string_view)>;

// Opens the engine through `opener` on the calling (worker) thread and
// records "load", then "loaded" with its time or "load_failed".
quorvane_support::Result<EngineBox, CleanupError> open_logged(const Opener& opener,
                                                              const std::filesystem::path& model);

namespace llama {

// The on-device engine with 4 threads and every layer on the GPU, or none
// when this build has no native inference.
std::optional<Opener> opener();
// The same engine on `threads` threads, on the GPU or not.
std::optional<Opener> opener_with(std::int32_t threads, bool gpu);

// Tokens of `text` by the model file's vocabulary alone; none when the
// vocabulary cannot be read or this build has no native inference.
std::optional<std::size_t> count_tokens(const std::filesystem::path& model, std::string_view text);

}  // namespace llama

}  // namespace quorvane::cleanup::local
