/*
 * Resamples captured audio, encodes it and appends it to the take's file. push only fills the
 * pending samples; write_out takes them through the cap, the voice measure and the encoder, and
 * empties them. finish comes last and uses up the writer.
 */
#include "voice_spool/take_writer.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::voice_spool {

using quorvane_support::fail;

// For example 0.5 becomes 16383.5 and is stored as 16384, and -1 becomes -32767.
std::int16_t encode_sample(float x) noexcept {
    const float scaled = std::round(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

TakeWriter::TakeWriter(TakeFile file, std::uint32_t device_rate, ByteCap cap,
                       Clock::time_point last_sync)
    : resampler_(device_rate),
      last_sync_(last_sync),
      byte_cap_(std::move(cap)),
      file_(std::move(file)) {}

void TakeWriter::push(std::span<const float> device_samples) {
    resampler_.push(device_samples, pending_);
}

quorvane_support::Result<void, IoError> TakeWriter::write_out() {
    if (failed_) {
        pending_.clear();
        return fail(IoError{std::make_error_code(std::errc::io_error),
                            "an earlier write to this recording failed"});
    }
    const std::uint64_t cap = byte_cap_ ? byte_cap_->load(std::memory_order_relaxed) : 0;
    const std::uint64_t wanted = 2 * static_cast<std::uint64_t>(pending_.size());
    // With a cap of 1001, nothing written and 2000 bytes wanted, room is 1001 and count 500:
    // halving rounds down, so a sample is not split by the cap.
    const std::uint64_t room = cap == 0 ? wanted : (total_ >= cap ? 0 : cap - total_);
    if (room < wanted) capped_ = true;
    const std::size_t count = static_cast<std::size_t>(std::min(room, wanted) / 2);
    const std::span<const float> kept(pending_.data(), count);

    // Only the samples under the cap are measured, so voice cut off by it does not count.
    measure_.add(kept);
    bytes_.clear();
    bytes_.reserve(2 * count);
    for (const float x : kept) {
        const auto s = static_cast<std::uint16_t>(encode_sample(x));
        bytes_.push_back(static_cast<char>(s & 0xff));
        bytes_.push_back(static_cast<char>(s >> 8));
    }
    pending_.clear();
    if (bytes_.empty()) return {};
    if (auto appended = file_.append(bytes_); !appended) {
        failed_ = true;
        return fail(io_error(appended.error()));
    }
    total_ += bytes_.size();
    return {};
}

WriterEnd TakeWriter::finish() && {
    // The tail has to reach the pending samples before the last write_out, and the sync has to
    // come before the close.
    resampler_.finish(pending_);
    (void)write_out();
    (void)file_.sync();
    file_.close();
    return {total_, measure_.voiced_ms()};
}

}  // namespace quorvane::voice_spool
