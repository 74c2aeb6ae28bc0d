// WhisperEngine and ParakeetEngine beside the libraries' own paths on the
// same generated model, the same audio and the same threads (1 and 4):
// whisper_full with the shim's parameters and parakeet_full, each followed
// by reading the segment texts. Each benchmark runs once untimed first, so
// that none pays the process's first-use costs. The counter audio_s_per_s is seconds of
// audio transcribed per second; our overhead is the engine's time over the
// bare loop's. The weights are random: the figures measure work, not words.
#include <benchmark/benchmark.h>
#include <parakeet.h>
#include <whisper.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model_writer.hpp"
#include "quorvane_stt/parakeet_engine.hpp"
#include "quorvane_stt/whisper_engine.hpp"
#include "run_params.hpp"

namespace {

using namespace quorvane_stt;
namespace fs = std::filesystem;

void discard(ggml_log_level, const char*, void*) {}

std::vector<float> speech_like(std::size_t seconds) {
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(seconds * 16'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A tone whose loudness rises and falls every 1.5 s, like phrases.
        const double t = static_cast<double>(i) / 16'000.0;
        const double envelope = 0.5 + 0.5 * std::sin(t * 4.18879);
        samples[i] = static_cast<float>(0.3 * envelope * std::sin(t * 1382.3)) + noise(rng);
    }
    return samples;
}

const std::vector<float>& audio(std::size_t seconds) {
    static const std::vector<float> thirty = speech_like(30);
    static const std::vector<float> ninety = speech_like(90);
    return seconds == 30 ? thirty : ninety;
}

std::string whisper_model() {
    static const std::string path = [] {
        const fs::path file = fs::temp_directory_path() / "quorvane-bench-whisper-tiny.bin";
        const std::string make = std::string("/usr/bin/python3 '") + QUORVANE_WHISPER_GENERATOR +
                                 "' '" + file.string() + "'";
        if (!fs::exists(file) && std::system(make.c_str()) != 0) return std::string();
        return file.string();
    }();
    return path;
}

std::string parakeet_model() {
    static const std::string path = [] {
        const fs::path file = fs::temp_directory_path() / "quorvane-bench-parakeet-v2.bin";
        parakeet_testing::ModelRecipe recipe;
        recipe.hparams.n_vocab = 1024;
        recipe.hparams.n_mels = 128;
        recipe.hparams.n_audio_state = 64;
        recipe.hparams.n_audio_layer = 2;
        recipe.positive_variances = true;
        if (!parakeet_testing::write_model_file(file.string(), recipe)) return std::string();
        return file.string();
    }();
    return path;
}

void count_audio(benchmark::State& state, std::size_t seconds) {
    state.counters["audio_s_per_s"] = benchmark::Counter(
        static_cast<double>(seconds), benchmark::Counter::kIsIterationInvariantRate);
}

// The engine's own transcribe on the model `model` writes.
template <class Engine>
void run_engine(benchmark::State& state, std::string (*model)()) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    Engine::silence_logs();
    auto engine = Engine::open(model(), static_cast<std::int32_t>(state.range(1)), false);
    if (!engine) return state.SkipWithError(engine.error().display().c_str());
    const auto buffer = AudioBuffer::create(audio(seconds), 16'000, 1);
    (void)engine->transcribe(*buffer, "en");  // warm-up, as the bare loop's
    for (auto _ : state) {
        auto transcript = engine->transcribe(*buffer, "en");
        if (!transcript) return state.SkipWithError(transcript.error().display().c_str());
        benchmark::DoNotOptimize(transcript->text.data());
    }
    count_audio(state, seconds);
}

void BM_whisper_engine(benchmark::State& state) {
    run_engine<WhisperEngine>(state, &whisper_model);
}

void BM_whisper_bare(benchmark::State& state) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    whisper_log_set(discard, nullptr);
    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(whisper_model().c_str(), cparams);
    if (ctx == nullptr) return state.SkipWithError("the model did not load");
    const whisper_full_params params =
        qv_shim::whisper_run_params(static_cast<int>(state.range(1)), "en");
    const std::vector<float>& samples = audio(seconds);
    (void)whisper_full(ctx, params, samples.data(), static_cast<int>(samples.size()));  // warm-up
    for (auto _ : state) {
        if (whisper_full(ctx, params, samples.data(), static_cast<int>(samples.size())) != 0)
            state.SkipWithError("whisper_full failed");
        std::string text;
        for (int i = 0; i < whisper_full_n_segments(ctx); ++i)
            text += whisper_full_get_segment_text(ctx, i);
        benchmark::DoNotOptimize(text.data());
    }
    whisper_free(ctx);
    count_audio(state, seconds);
}

void BM_parakeet_engine(benchmark::State& state) {
    run_engine<ParakeetEngine>(state, &parakeet_model);
}

// The whole recording in one run: past 60 s the engine decodes in chunks,
// which this loop does not.
void BM_parakeet_bare(benchmark::State& state) {
    const auto seconds = static_cast<std::size_t>(state.range(0));
    parakeet_log_set(discard, nullptr);
    parakeet_context_params cparams = parakeet_context_default_params();
    cparams.use_gpu = false;
    parakeet_context* ctx = parakeet_init_from_file_with_params(parakeet_model().c_str(), cparams);
    if (ctx == nullptr) return state.SkipWithError("the model did not load");
    const parakeet_full_params params =
        qv_shim::parakeet_run_params(static_cast<int>(state.range(1)));
    const std::vector<float>& samples = audio(seconds);
    (void)parakeet_full(ctx, params, samples.data(), static_cast<int>(samples.size()));  // warm-up
    for (auto _ : state) {
        if (parakeet_full(ctx, params, samples.data(), static_cast<int>(samples.size())) != 0)
            state.SkipWithError("parakeet_full failed");
        std::string text;
        for (int i = 0; i < parakeet_full_n_segments(ctx); ++i)
            text += parakeet_full_get_segment_text(ctx, i);
        benchmark::DoNotOptimize(text.data());
    }
    parakeet_free(ctx);
    count_audio(state, seconds);
}

void runs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"seconds", "threads"})
        ->Args({30, 1})
        ->Args({30, 4})
        ->Args({90, 1})
        ->Args({90, 4})
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

BENCHMARK(BM_whisper_engine)->Apply(runs);
BENCHMARK(BM_whisper_bare)->Apply(runs);
BENCHMARK(BM_parakeet_engine)->Apply(runs);
BENCHMARK(BM_parakeet_bare)->Apply(runs);

}  // namespace

BENCHMARK_MAIN();
