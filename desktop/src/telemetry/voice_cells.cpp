/*
 * Maps raw measurements of a voice capture or transcription to fixed bucket names, so exact
 * durations and ratios never enter a cell. The functions are stateless, and an empty result means
 * there is nothing to count.
 */
#include "telemetry/voice_cells.hpp"

namespace quorvane::telemetry {

std::optional<SttSource> parse_stt_source(std::optional<std::string_view> text) {
    // An empty optional compares unequal to any text, so it falls through to none.
    if (text == "phone") return SttSource::Phone;
    if (text == "shortcut") return SttSource::Shortcut;
    return std::nullopt;
}

std::vector<Cell> capture_cells(std::optional<SttSource> source, bool recorded, double seconds) {
    if (!source || !recorded) return {};
    // A duration that is not a number fails every comparison: the last band.
    const char* duration = seconds < 10    ? "lt10s"
                           : seconds < 30  ? "10_30s"
                           : seconds < 120 ? "30_120s"
                                           : "gt120s";
    return {Cell::of("stt_duration", duration),
            Cell::of("stt_source", *source == SttSource::Phone ? "phone" : "shortcut")};
}

std::vector<Cell> transcription_cells(std::chrono::nanoseconds elapsed,
                                      const error::BridgeError* failure, double audio_seconds) {
    using V = error::BridgeError::Variant;
    // Failure is looked at before the audio length, so a failed transcription counts even with no
    // audio. Other variants give no cell at all, not a latency.
    if (failure != nullptr) {
        const V v = failure->variant();
        if (v == V::Stt || v == V::Network || v == V::VoiceBusy || v == V::VoiceTooLong)
            return {Cell::of("stt_failure", "transcribe_error")};
        return {};
    }
    // Written as a negation so that NaN is turned away along with zero and negative lengths,
    // before the division.
    if (!(audio_seconds > 0)) return {};
    // Both sides are in seconds: 5 s over 10 s of audio is 0.5, which lands in "0_5_1".
    const double ratio = std::chrono::duration<double>(elapsed).count() / audio_seconds;
    return {Cell::of("stt_latency_rtf", ratio < 0.5 ? "lt0_5"
                                        : ratio < 1 ? "0_5_1"
                                        : ratio < 2 ? "1_2"
                                                    : "gt2")};
}

}  // namespace quorvane::telemetry
