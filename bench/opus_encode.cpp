// Upload encoding and queue scheduling figures.
//
// One hour (or the minutes given) of espeak-ng speech at 16 kHz is encoded
// by the application's Ogg/Opus encoder and by the reference `opusenc
// --bitrate 32 --speech` on the same WAV file, in the same run; each line
// gives the time and the size. Then `next`, `due` and `model_landed` of the
// voice-note spool run over 200 waiting takes, and the time per call is
// printed beside a plain read of the same rows; `model_landed`, which
// rewrites every waiting row, also beside those rows each rewritten and
// flushed on its own, with its target (200 takes under 100 ms).
// Usage: bench_opus_encode [minutes] (default 60).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "durable/durable.hpp"
#include "stt_cloud/opus.hpp"
#include "stt_cloud/wav.hpp"
#include "voice_spool/voice_spool.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kText =
    "The quarterly review moved to Thursday afternoon. Remember to bring the printed budget, "
    "call the plumber about the kitchen sink, and pick up the parcel before the post office "
    "closes. "
    "On the weekend we might drive to the coast if the weather holds, otherwise a long walk in the "
    "park.";

double seconds_since(Clock::time_point began) {
    return std::chrono::duration<double>(Clock::now() - began).count();
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The spoken text once, as 16 kHz mono samples; empty when the tools fail.
std::vector<float> spoken(const fs::path& dir) {
    const fs::path raw = dir / "spoken.wav";
    const fs::path mono = dir / "spoken16k.raw";
    const std::string make =
        "espeak-ng -s 165 -w '" + raw.string() + "' \"" + kText + "\" && sox '" + raw.string() +
        "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + mono.string() + "'";
    if (std::system(make.c_str()) != 0) return {};
    const std::string bytes = read_all(mono);
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8))) / 32767.0f;
    }
    return out;
}

void encoders(const fs::path& dir, double minutes) {
    const auto once = spoken(dir);
    if (once.empty()) {
        std::printf("espeak-ng or sox failed; no encoding figures\n");
        return;
    }
    const auto total = static_cast<std::size_t>(minutes * 60 * 16000);
    std::vector<float> samples;
    samples.reserve(total);
    while (samples.size() < total) samples.insert(samples.end(), once.begin(), once.end());
    samples.resize(total);
    const fs::path wav = dir / "hour.wav";
    {
        std::ofstream out(wav, std::ios::binary);
        const std::string bytes = quorvane::stt_cloud::wav_16k_mono(samples);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    auto began = Clock::now();
    auto ours = quorvane::stt_cloud::opus::ogg_opus_16k_mono(samples);
    const double our_time = seconds_since(began);
    if (!ours) {
        std::printf("ogg_opus_16k_mono failed: %s\n", ours.error().c_str());
        return;
    }

    const fs::path reference = dir / "hour.opus";
    began = Clock::now();
    const std::string run =
        "opusenc --quiet --bitrate 32 --speech '" + wav.string() + "' '" + reference.string() + "'";
    const int said = std::system(run.c_str());
    const double their_time = seconds_since(began);

    std::printf("%.1f min of speech, %zu samples\n", minutes, samples.size());
    std::printf("%-28s %10s %14s %10s\n", "encoder", "seconds", "bytes", "kbit/s");
    const double audio_seconds = minutes * 60;
    std::printf("%-28s %10.2f %14zu %10.1f\n", "ogg_opus_16k_mono", our_time, ours->size(),
                static_cast<double>(ours->size()) * 8 / audio_seconds / 1000);
    if (said == 0) {
        const auto size = fs::file_size(reference);
        std::printf("%-28s %10.2f %14ju %10.1f\n", "opusenc --bitrate 32 --speech", their_time,
                    static_cast<std::uintmax_t>(size),
                    static_cast<double>(size) * 8 / audio_seconds / 1000);
    } else {
        std::printf("%-28s failed (is opus-tools installed?)\n", "opusenc --bitrate 32 --speech");
    }
}

void scheduling(const fs::path& dir) {
    quorvane::voice_spool::VoiceSpool spool(dir / "voice-spool");
    fs::create_directories(spool.dir());
    char id[37];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", i);
        quorvane::voice_spool::Row row;
        row.id = id;
        row.started_at_ms = 1000 + i;
        row.not_before_ms = 5'000'000'000'000 + i;  // all backing off: every call walks them all
        (void)quorvane::durable::replace_whole(spool.dir() / (row.id + ".json"),
                                               serialize_row(row));
        (void)quorvane::durable::replace_whole(spool.dir() / (row.id + ".pcm"),
                                               std::string(3200, '\0'));
    }
    const std::int64_t now = 4'999'999'000'000;
    constexpr int kCalls = 200;
    std::printf("\n%-28s %14s\n", "over 200 waiting takes", "ms per call");

    auto began = Clock::now();
    for (int i = 0; i < kCalls; ++i) (void)spool.due(now);
    std::printf("%-28s %14.3f\n", "due", seconds_since(began) * 1000 / kCalls);

    began = Clock::now();
    for (int i = 0; i < kCalls; ++i) (void)spool.next(now, {});
    std::printf("%-28s %14.3f\n", "next", seconds_since(began) * 1000 / kCalls);

    began = Clock::now();
    for (int i = 0; i < 20; ++i) spool.model_landed();
    const double landed_ms = seconds_since(began) * 1000 / 20;
    std::printf("%-28s %14.3f\n", "model_landed", landed_ms);

    // Beside it, the rows rewritten the way a single change writes one: each
    // flushed to the device on its own.
    std::vector<std::pair<fs::path, std::string>> rows;
    for (const auto& file : fs::directory_iterator(spool.dir())) {
        if (file.path().extension() != ".json") continue;
        std::ifstream in(file.path(), std::ios::binary);
        rows.emplace_back(file.path(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    began = Clock::now();
    for (int i = 0; i < 5; ++i) {
        for (const auto& [path, bytes] : rows) (void)quorvane::durable::replace_whole(path, bytes);
    }
    std::printf("%-28s %14.3f\n", "each row flushed alone", seconds_since(began) * 1000 / 5);
    std::printf("target: a model landing rewrites 200 waiting takes under 100 ms: %.1f ms %s\n", landed_ms,
                landed_ms < 100 ? "met" : "MISSED");

    // The reference: listing the folder and reading every row file, which
    // is the least any call that looks at all the waiting takes must do.
    began = Clock::now();
    std::size_t read = 0;
    for (int i = 0; i < kCalls; ++i) {
        for (const auto& file : fs::directory_iterator(spool.dir())) {
            if (file.path().extension() != ".json") continue;
            std::ifstream in(file.path(), std::ios::binary);
            read += std::string(std::istreambuf_iterator<char>(in), {}).size();
        }
    }
    std::printf("%-28s %14.3f  (%zu bytes a call)\n", "plain read of the rows",
                seconds_since(began) * 1000 / kCalls, read / kCalls);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const fs::path dir =
        fs::temp_directory_path() / ("quorvane-bench-opus-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    encoders(dir, minutes > 0 ? minutes : 60.0);
    scheduling(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
