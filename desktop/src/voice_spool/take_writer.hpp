// Turns a capture's audio into the take's file: device-rate mono samples go
// through the resampler into `pending`, and each `write_out` encodes them as
// 16-bit little-endian samples and appends them. The byte cap is read on
// every write, so a cap lowered mid-take holds from the next write; once a
// write fails every later one fails too, and what reached the file stays.
// A writer belongs to the one thread that records the take.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_support/result.hpp"
#include "resample/streaming_resampler.hpp"
#include "voice_spool/io_error.hpp"
#include "voice_spool/take_file.hpp"
#include "voice_spool/voice_measure.hpp"

namespace quorvane::voice_spool {

// Shared with whoever may change the cap while the take runs; 0 is none.
using ByteCap = std::shared_ptr<std::atomic<std::uint64_t>>;

struct WriterEnd {
    std::uint64_t total = 0;      // bytes in the file
    std::uint32_t voiced_ms = 0;  // 20 ms for each voiced frame written
};

class TakeWriter {
public:
    using Clock = std::chrono::steady_clock;

    TakeWriter(TakeFile file, std::uint32_t device_rate, ByteCap cap, Clock::time_point last_sync);

    // Resamples `device_samples` into `pending`.
    void push(std::span<const float> device_samples);
    quorvane_support::Result<void, IoError> write_out();
    // The resampler's tail is written, the file synced and closed; errors are
    // ignored: the result counts what reached the file.
    WriterEnd finish() &&;

    quorvane_support::Result<void, std::error_code> sync() { return file_.sync(); }
    Clock::time_point last_sync() const noexcept { return last_sync_; }
    void synced_at(Clock::time_point when) noexcept { last_sync_ = when; }

    std::uint64_t total() const noexcept { return total_; }
    bool capped() const noexcept { return capped_; }
    bool failed() const noexcept { return failed_; }

private:
    resample::StreamingResampler resampler_;
    std::vector<float> pending_;
    std::string bytes_;
    Clock::time_point last_sync_;
    ByteCap byte_cap_;
    std::uint64_t total_ = 0;
    VoiceMeasure measure_;
    TakeFile file_;
    bool capped_ = false;
    bool failed_ = false;
};

// The 16-bit sample a float is stored as: clamped to [-1, 1], scaled by
// 32,767, rounded half away from zero.
std::int16_t encode_sample(float x) noexcept;

}  // namespace quorvane::voice_spool
