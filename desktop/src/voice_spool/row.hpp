// The record beside each take's audio: how and when it is to be transcribed
// and what has happened to it. On disk it is one compact JSON object of 18
// keys, always all written, in a fixed order. Reading is strict where a
// wrong value could mislead (a repeated key, a value of the wrong type, an
// unknown "route" make the row unreadable) and lenient where a newer build
// may have added something (unknown keys are skipped, missing keys take
// their defaults).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::voice_spool {

enum class Route { Device, Cloud };

struct Row {
    std::string id;
    std::int64_t started_at_ms = 0;
    std::optional<std::string> language;
    std::string vocabulary;
    Route route = Route::Device;
    std::optional<std::string> source;
    std::uint32_t attempt = 0;
    std::uint32_t refusals = 0;
    std::optional<std::int64_t> not_before_ms;
    std::uint32_t decode_starts = 0;
    bool set_aside = false;
    std::uint32_t blanks = 0;
    bool blank_waits = false;
    std::vector<std::string> told;
    std::optional<std::string> transcript;
    std::optional<std::string> transcript_language;
    std::optional<std::string> transcript_model;
    bool recording = false;

    // Hands the take to on-device transcription with a fresh start: every
    // mark that holds it back is cleared, its blanks and transcript are kept.
    void move_to_device();
    // Clears what set the take aside, keeping its route.
    void clear_set_aside();
    // The "setAside" notices come off "told", so the notice shows again if
    // the take is set aside again.
    void forget_set_aside_told();

    friend bool operator==(const Row&, const Row&) = default;
};

// The row as compact JSON, UTF-8 (a text that is not valid UTF-8 has its bad
// bytes replaced rather than failing the write).
std::string serialize_row(const Row& row);

// Nothing when the text is not a readable row.
std::optional<Row> parse_row(std::string_view text);

// Wall-clock milliseconds since 1970, 0 before it: the clock of the rows'
// times.
std::int64_t now_ms();

}  // namespace quorvane::voice_spool
