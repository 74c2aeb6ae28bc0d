// stt/: speech to text.
// The speech-to-text state: starts empty (no worker, no engine) and loads a
// model only when first needed. Until transcription is built it never does,
// so it is always released, and the memory for speech is the available
// memory alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/freed_at_exit.hpp"

namespace quorvane::stt {

class SttState : public shell::FreedAtExit {
public:
    // The bytes of memory the system can hand out now.
    using MemoryProbe = std::function<std::uint64_t()>;
    // The processor features the speech engines need and this one lacks;
    // none when nothing is missing.
    using CpuProbe = std::function<std::optional<std::vector<std::string>>()>;

    // Empty probes take the system's own.
    explicit SttState(std::filesystem::path models, MemoryProbe memory = {}, CpuProbe cpu = {});

    const std::filesystem::path& models() const noexcept { return models_; }
    void close() override {}
    bool wait_closed(std::chrono::steady_clock::time_point) override { return true; }

    // Drops the engine worker and its model so that the next transcription
    // opens a model again; never fails.
    void invalidate_engine() { invalidations_.fetch_add(1); }
    std::uint64_t invalidations() const noexcept { return invalidations_.load(); }

    // The memory available to a speech model: with no model loaded, what the
    // memory probe answers.
    std::uint64_t speech_memory() const { return memory_(); }
    std::optional<std::vector<std::string>> missing_cpu_features() const { return cpu_(); }

private:
    std::filesystem::path models_;
    MemoryProbe memory_;
    CpuProbe cpu_;
    std::atomic<std::uint64_t> invalidations_{0};
};

}  // namespace quorvane::stt
