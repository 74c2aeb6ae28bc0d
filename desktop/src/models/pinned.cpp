/*
 * Turns the catalogue entries and the clean-up constant into owned Pinned records, so that later
 * code handles both kinds of model alike, and supplies the default transfer limits.
 */
#include "models/pinned.hpp"

#include <stdexcept>

namespace quorvane::models {

Pinned pinned(const SttModel& model) {
    return Pinned{std::string(model.key), std::string(model.file), model.bytes,
                  std::string(model.sha256)};
}

Pinned pinned(const CleanupModel& model) {
    return Pinned{std::string(model.key), std::string(model.file), model.bytes,
                  std::string(model.sha256)};
}

Pins Pins::built_in() {
    Pins pins;
    for (const auto& model : quorvane_stt::catalogue::kCatalogue)
        pins.speech.push_back(pinned(model));
    pins.cleanup = pinned(kCleanupModel);
    return pins;
}

const Pinned& Pins::of(const SttModel& model) const {
    // The returned reference points into `speech`, so it lasts only while this Pins lives and the
    // vector is unchanged.
    for (const auto& pin : speech) {
        if (pin.key == model.key) return pin;
    }
    // Every Pins is built from the catalogue, so each model has its pin.
    throw std::logic_error("no pin for a catalogue model");
}

FetchLimits default_fetch_limits() {
    using std::chrono::milliseconds;
    // Each wait doubles the one before: 1, 2, then 4 seconds.
    return FetchLimits{{milliseconds(1000), milliseconds(2000), milliseconds(4000)},
                       milliseconds(10'000),
                       milliseconds(30'000)};
}

}  // namespace quorvane::models
