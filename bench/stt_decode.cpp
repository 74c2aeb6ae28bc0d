// One 15 s spoken take decoded through the speech worker and, in the same
// run, by a direct engine call on the same samples, model and threads; the
// difference is what the worker's channel, gate and thread hand-off cost.
//
//   QUORVANE_BENCH_WHISPER_MODEL=/path/ggml-model.bin bench_stt_decode
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvane_stt/catalogue.hpp"
#include "spoken.hpp"
#include "stt/engine.hpp"
#include "stt/stt_state.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const char* env = std::getenv("QUORVANE_BENCH_WHISPER_MODEL");
    if (!env || !*env) {
        std::fprintf(
            stderr, "bench_stt_decode: set QUORVANE_BENCH_WHISPER_MODEL to a whisper model file\n");
        return 2;
    }
    const fs::path model = env;
    const fs::path folder = fs::temp_directory_path() / "quorvane-bench-stt";
    fs::create_directories(folder);
    const auto samples = quorvane::bench::spoken_take(folder, 15, quorvane::bench::Fill::Silence);
    if (samples.empty()) {
        std::fprintf(stderr, "bench_stt_decode: espeak-ng gave no take\n");
        return 1;
    }
    const auto* entry = quorvane_stt::catalogue::model_for("whisper-base");

    quorvane::stt::SttState::Options options;
    options.opener = [model](const fs::path&, bool) {
        return quorvane::engine::open_file(model, false);
    };
    options.every_model_installed = true;
    quorvane::stt::SttState speech(folder, options);
    // The first decode loads the model; the timed one reuses it.
    (void)quorvane::stt::transcribe_blocking(speech, {samples, "", "en", entry});
    const auto worker_start = Clock::now();
    auto through_worker = quorvane::stt::transcribe_blocking(speech, {samples, "", "en", entry});
    const double worker_s = seconds_since(worker_start);
    speech.close();
    (void)speech.wait_closed(Clock::now() + std::chrono::seconds(30));
    if (!through_worker) {
        std::fprintf(stderr, "bench_stt_decode: %s\n",
                     through_worker.error().error.display().c_str());
        return 1;
    }

    auto engine = quorvane::engine::open_file(model, false);
    if (!engine) {
        std::fprintf(stderr, "bench_stt_decode: %s\n", engine.error().display().c_str());
        return 1;
    }
    auto audio = quorvane::engine::AudioBuffer::create(samples, 16'000, 1);
    // The worker's timed decode above is its second; so is this one.
    (void)(*engine)->transcribe(*audio, "en");
    const auto direct_start = Clock::now();
    auto direct = (*engine)->transcribe(*audio, "en");
    const double direct_s = seconds_since(direct_start);
    if (!direct) {
        std::fprintf(stderr, "bench_stt_decode: %s\n", direct.error().display().c_str());
        return 1;
    }
    std::printf("threads %u\n", quorvane::engine::decode_threads());
    std::printf("worker  %.3f s  \"%s\"\n", worker_s, through_worker->text.c_str());
    std::printf("direct  %.3f s  \"%s\"\n", direct_s, direct->text.c_str());
    return 0;
}
