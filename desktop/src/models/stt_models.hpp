// The speech-model rows of the settings page and of a take: each catalogue
// model's state on disk, its fit to this machine's memory, and the choice
// policy's model and language, as one "stt_models" answer. Nothing is kept
// between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "models/model_state.hpp"

namespace quorvane::stt_models {

using models::ModelState;
using models::SttModel;

// The bytes of memory the system can hand out now: MemAvailable of
// /proc/meminfo; 0 when it cannot be read.
std::uint64_t available_memory();
// The same, read from a file of that format.
std::uint64_t available_memory_in(const std::string& meminfo_path);

// The system's preferred languages, in order, as the set-up step reads
// them; registered as shared state. Absent: an empty list.
struct DeviceLanguages {
    std::function<std::vector<std::string>()> read;
};

// What the speech engine has to run on, read from the speech state the
// set-up connects: the bytes of memory a model may use now and the processor
// features this machine lacks (none: it has them all). Registered as shared
// state; without it "stt_models" is refused as without a speech state.
struct SpeechRoom {
    std::function<std::uint64_t()> memory;
    std::function<std::optional<std::vector<std::string>>()> missing_cpu;
};

struct RowState {
    std::uint64_t bytes = 0;
    std::uint64_t received_bytes = 0;
    std::uint64_t partial_bytes = 0;
    bool installed = false;
    bool downloading = false;
};

using OnDisk = std::vector<std::pair<const SttModel*, RowState>>;

// One pair per catalogue model, in catalogue order.
OnDisk states_on_disk(const ModelState& state);

// The whole answer over given inputs, without a file system.
nlohmann::ordered_json assemble_with(const OnDisk& states, std::optional<std::string_view> language,
                                     std::optional<std::string_view> preferred,
                                     std::uint64_t memory_bytes,
                                     std::span<const std::string> device_languages);

nlohmann::ordered_json stt_models_for(const ModelState& state,
                                      std::optional<std::string_view> language,
                                      std::optional<std::string_view> preferred,
                                      std::uint64_t memory_bytes,
                                      std::span<const std::string> device_languages);

// With missing processor features, lists them and makes no row selectable.
nlohmann::ordered_json on_this_processor(nlohmann::ordered_json answer,
                                         const std::optional<std::vector<std::string>>& missing);

}  // namespace quorvane::stt_models
