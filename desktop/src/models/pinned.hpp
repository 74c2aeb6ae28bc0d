// What a downloadable model file is pinned to: its key, its file name in
// the models folder (also the last segment of its address), its exact size
// and its SHA-256. The download, verification and status code is written
// once against Pinned; the digests only detect damage or a wrong file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_stt/catalogue.hpp"

namespace quorvane::models {

using quorvane_stt::catalogue::SttModel;

struct Pinned {
    std::string key;
    std::string file;
    std::uint64_t bytes = 0;
    std::string sha256;
};

Pinned pinned(const SttModel& model);

// The local clean-up model: one constant.
struct CleanupModel {
    std::string_view key;
    std::string_view display_name;
    std::string_view file;
    std::string_view sha256;
    std::uint64_t bytes;
};

inline constexpr CleanupModel kCleanupModel{
    "qwen3.5-2b", "Qwen3.5 2B", "Qwen3.5-2B-Q4_K_M.gguf",
    "9e7f44b1c5e85ee7d69a57ce6eca369ed85d6e60036dea792bc3604b2a2bf21a", 1'312'164'672};

Pinned pinned(const CleanupModel& model);

// The pins the store downloads and checks against: the catalogue's and the
// clean-up model's, unless a test gives small files of its own.
struct Pins {
    std::vector<Pinned> speech;  // catalogue order, one per catalogue model
    Pinned cleanup;

    static Pins built_in();
    // The pin of a catalogue model (by key).
    const Pinned& of(const SttModel& model) const;
};

// The limits of one transfer.
struct FetchLimits {
    std::vector<std::chrono::milliseconds> backoffs;  // the waits before each retry
    std::chrono::milliseconds connect_timeout;
    std::chrono::milliseconds stall;  // longest wait for incoming bytes
};

FetchLimits default_fetch_limits();

}  // namespace quorvane::models
