// What the download store reports of each model: read afresh from the
// models folder, the digest memo and the running download at each call.
// None of these reads fails: a missing or damaged file is not installed.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/state_registry.hpp"
#include "error/bridge_error.hpp"
#include "models/model_state.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

struct ModelStatus {
    const SttModel* model = nullptr;
    std::string path;
    std::uint64_t bytes = 0;  // the file's size on disk; 0 when missing
    std::uint64_t expected_bytes = 0;
    std::string expected_sha;
    std::optional<std::string> sha256;  // when the size matched and the file could be hashed
    bool installed = false;             // size and digest match the pin
    bool downloading = false;
    std::uint64_t received_bytes = 0;
    std::uint64_t partial_bytes = 0;

    nlohmann::ordered_json json() const;
};

struct CleanupModelStatus {
    bool installed = false;
    std::uint64_t bytes = 0;
    std::uint64_t expected_bytes = 0;
    bool downloading = false;
    std::uint64_t received_bytes = 0;
    std::uint64_t partial_bytes = 0;
    bool other_download = false;  // a speech model downloads, so this one cannot start

    nlohmann::ordered_json json() const;
};

ModelStatus status_of(const ModelState& state, const SttModel& model);
CleanupModelStatus cleanup_status_of(const ModelState& state);

// The speech key of a command: absent means the default model; any other
// text must be a catalogue key byte for byte.
quorvane_support::Result<const SttModel*, error::BridgeError> resolve_key(
    const std::optional<std::string>& key);

// Removes the model file after the engine that may hold it was told to let
// go of it (the hooks' "leaving"); false when there was no file. The partial
// file and a running download are left alone.
quorvane_support::Result<bool, error::BridgeError> stt_model_remove(
    dispatch::StateRegistry& states, const ModelState& state,
    const std::optional<std::string>& key);
quorvane_support::Result<bool, error::BridgeError> cleanup_model_remove(
    dispatch::StateRegistry& states, const ModelState& state);

}  // namespace quorvane::models
