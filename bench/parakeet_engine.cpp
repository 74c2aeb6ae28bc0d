// The Parakeet engine's front end on 60 s of audio at one and four threads,
// beside the plain double-precision reference, and the load of a full-size
// generated Q8_0 model file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>

#include "load_helpers.hpp"
#include "mel_reference.hpp"
#include "model_writer.hpp"

namespace pt = parakeet_testing;

namespace {

std::vector<float> minute_of_audio() {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(60 * 16000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / 16000.0)) +
                     noise(rng);
    }
    return samples;
}

// A tiny model with the standard front end (128 mels, 512-point frames, a
// 400-point window).
pt::Loaded& front_end() {
    static pt::Loaded loaded = [] {
        pt::ModelRecipe recipe;
        recipe.hparams.n_mels = 128;
        pt::Loaded result = pt::load_bytes(pt::serialise(pt::generate(recipe)));
        result.log.reset();
        result.ctx->mel_cache.init(result.ctx->model.hparams.n_fft);
        return result;
    }();
    return loaded;
}

void BM_front_end(benchmark::State& state) {
    const std::vector<float> samples = minute_of_audio();
    parakeet_context& ctx = *front_end().ctx;
    parakeet_state mel_state;
    for (auto _ : state) {
        parakeet_pcm_to_mel_with_state(&ctx, &mel_state, samples.data(), int(samples.size()),
                                       int(state.range(0)));
        benchmark::DoNotOptimize(mel_state.mel.data.data());
    }
    state.counters["frames"] = mel_state.mel.n_len;
}
BENCHMARK(BM_front_end)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_front_end_reference(benchmark::State& state) {
    const std::vector<float> samples = minute_of_audio();
    const parakeet_context& ctx = *front_end().ctx;
    const parakeet_filters& f = ctx.model.filters;
    for (auto _ : state) {
        pt::ReferenceMel mel =
            pt::reference_log_mel(samples, 512, ctx.window, f.data, f.n_mel, f.n_fft);
        benchmark::DoNotOptimize(mel.data.data());
    }
}
BENCHMARK(BM_front_end_reference)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_load_full_size_q8_0(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "quorvane-parakeet-bench-q8_0.bin").string();
    pt::ModelRecipe recipe;
    recipe.hparams = pt::Hparams::standard();
    if (!pt::write_model_file(path, recipe)) {
        state.SkipWithError("cannot write the model file");
        return;
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    parakeet_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    for (auto _ : state) {
        pt::FileLoader file(path);
        parakeet_model_loader loader = file.loader();
        auto ctx = std::make_unique<parakeet_context>();
        const bool ok = parakeet_model_load(&loader, ctx.get());
        loader.close(loader.context);
        if (!ok) state.SkipWithError("the model did not load");
    }
    parakeet_log_set(nullptr, nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_load_full_size_q8_0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
