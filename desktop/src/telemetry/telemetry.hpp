// The usage counters: how often listed things happened, per UTC day, kept
// in "telemetry.json" in the data folder until a daily upload sends the
// finished days and forgets them. Counting is on unless the user turned
// sharing off, which the marker "telemetry-opted-out" remembers.
//
// `Telemetry` is a cheap shared handle; copies count into the same state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "telemetry/cell.hpp"
#include "telemetry/persisted.hpp"
#include "telemetry/upload.hpp"

namespace quorvane::telemetry {

inline constexpr const char* kCountersFile = "telemetry.json";
inline constexpr const char* kOptOutMarker = "telemetry-opted-out";
inline constexpr std::string_view kOptOutText = "turned off by the user\n";
inline constexpr std::uint64_t kBetweenUploadsMs = 86'400'000;
inline constexpr std::uint64_t kBetweenAttemptsMs = 900'000;
inline constexpr std::uint64_t kKeptForMs = 5'011'200'000;

// What other subsystems hold of the counters.
class TelemetryRecorder {
public:
    virtual ~TelemetryRecorder() = default;
    virtual void record(const Cell& cell) = 0;
    virtual void record_first_use(Feature feature) = 0;
};

class Telemetry : public TelemetryRecorder {
public:
    // Never fails: an unreadable file starts empty. With the marker present
    // stored days are dropped and the file rewritten before this returns.
    // `persist_delay` none writes at once on every change (for tests).
    static Telemetry open(
        const std::filesystem::path& data, std::string app_version, std::string device_class,
        std::optional<std::chrono::milliseconds> persist_delay = std::chrono::seconds(2));

    void record(const Cell& cell) override;
    void record_first_use(Feature feature) override;
    void record_first_use_at(Feature feature, std::uint64_t now);
    void record_at(const Cell& cell, std::uint64_t time_ms);

    // Sets sharing; answers the state that holds afterwards.
    bool set_share(bool share);
    bool sharing() const noexcept;

    // Whether an upload pass may start now: sharing on, a day since the
    // last answered upload and 15 minutes since the last attempt.
    bool due(std::uint64_t now) const;
    // Starts a pass on its own thread when one is due and none runs.
    void flush_in_background(std::string base);
    // One whole pass on the calling thread.
    void flush_at(std::uint64_t now, Upload& upload);

    // A copy of the in-memory record (for tests and the upload).
    Persisted snapshot() const;

    void schedule_persist();

private:
    struct Inner;
    explicit Telemetry(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<Inner> inner_;
};

}  // namespace quorvane::telemetry
