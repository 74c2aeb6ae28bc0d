// The Parakeet engine's front end on 60 s of audio at one and four threads,
// beside the plain double-precision reference, the load of a full-size
// generated Q8_0 model file, and the engine on that model: the encoder on a
// 60 s chunk, the rebuild of its scheduler, the joint and prediction steps
// and whole runs. No other engine runs this model, so the figures stand
// against real time.
#include "parakeet_engine.hpp"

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

// The full-size Q8_0 model with its state, loaded once for the engine's
// benchmarks. The weights are random: the figures measure work, not words.
struct FullModel {
    std::string path;
    parakeet_context* ctx = nullptr;

    FullModel() {
        path = (std::filesystem::temp_directory_path() / "quorvane-parakeet-bench-engine.bin")
                   .string();
        pt::ModelRecipe recipe;
        recipe.hparams = pt::Hparams::standard();
        recipe.positive_variances = true;
        parakeet_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        if (pt::write_model_file(path, recipe)) {
            ctx = parakeet_init_from_file_with_params(path.c_str(),
                                                      parakeet_context_default_params());
        }
        std::filesystem::remove(path);
    }
};

parakeet_context* full_model() {
    static FullModel model;
    return model.ctx;
}

// The state holding the features of one minute and an encoder scheduler
// built for them.
parakeet_state* minute_state(parakeet_context* ctx) {
    static parakeet_state* state = [ctx] {
        parakeet_state* s = ctx->state;
        const std::vector<float> samples = minute_of_audio();
        parakeet_pcm_to_mel_with_state(ctx, s, samples.data(), int(samples.size()), 4);
        parakeet_ensure_encode_sched(*ctx, *s, s->mel.n_len);
        return s;
    }();
    return state;
}

void BM_encoder_60s_q8_0(benchmark::State& state) {
    parakeet_context* ctx = full_model();
    if (ctx == nullptr) return state.SkipWithError("the full-size model did not load");
    parakeet_state* s = minute_state(ctx);
    parakeet_ensure_encode_sched(*ctx, *s, s->mel.n_len);
    for (auto _ : state) {
        if (!parakeet_encode_internal(*ctx, *s, 0, int(state.range(0)), nullptr, nullptr))
            state.SkipWithError("the encoder failed");
    }
    state.counters["mel_frames"] = s->mel.n_len;
    state.counters["enc_frames"] = s->n_enc_frames;
    state.counters["rtf"] = benchmark::Counter(
        60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_encoder_60s_q8_0)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A chunk above n_audio_ctx almost never has the frame count of the one
// before, so the scheduler is rebuilt for it.
void BM_encoder_sched_rebuild(benchmark::State& state) {
    parakeet_context* ctx = full_model();
    if (ctx == nullptr) return state.SkipWithError("the full-size model did not load");
    parakeet_state* s = minute_state(ctx);
    int n = 6000;
    for (auto _ : state) {
        n = n == 6000 ? 6008 : 6000;
        if (!parakeet_ensure_encode_sched(*ctx, *s, n)) state.SkipWithError("the rebuild failed");
    }
    parakeet_ensure_encode_sched(*ctx, *s, s->mel.n_len);
}
BENCHMARK(BM_encoder_sched_rebuild)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// One joint step per encoder frame of the minute, then prediction steps.
void BM_joint_step(benchmark::State& state) {
    parakeet_context* ctx = full_model();
    if (ctx == nullptr) return state.SkipWithError("the full-size model did not load");
    parakeet_state* s = minute_state(ctx);
    parakeet_batch& batch = s->batch;
    batch.n_tokens = 1;
    batch.logits[0] = 1;
    const int frames = 750;
    for (auto _ : state) {
        for (int t = 0; t < frames; ++t) {
            batch.i_time[0] = t;
            if (!parakeet_joint(*ctx, *s, batch, 1)) state.SkipWithError("the joint failed");
        }
    }
    state.counters["us_per_step"] = benchmark::Counter(
        frames * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_joint_step)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_prediction_step(benchmark::State& state) {
    parakeet_context* ctx = full_model();
    if (ctx == nullptr) return state.SkipWithError("the full-size model did not load");
    parakeet_state* s = minute_state(ctx);
    parakeet_batch& batch = s->batch;
    batch.n_tokens = 1;
    const int steps = 750;
    for (auto _ : state) {
        for (int i = 0; i < steps; ++i) {
            batch.token[0] = i % ctx->model.hparams.n_vocab;
            if (!parakeet_predict(*ctx, *s, batch, 1, nullptr, nullptr))
                state.SkipWithError("the prediction failed");
        }
    }
    state.counters["us_per_step"] = benchmark::Counter(
        steps * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_prediction_step)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Front end, encoder and decoding of the minute, per second of audio.
void BM_whole_run_per_second(benchmark::State& state) {
    parakeet_context* ctx = full_model();
    if (ctx == nullptr) return state.SkipWithError("the full-size model did not load");
    const std::vector<float> samples = minute_of_audio();
    parakeet_full_params params = parakeet_full_default_params(0);
    params.n_threads = 4;
    for (auto _ : state) {
        const int result = parakeet_full(ctx, params, samples.data(), int(samples.size()));
        if (result != 0) state.SkipWithError("the run failed");
    }
    state.counters["ms_per_audio_s"] = benchmark::Counter(
        60.0 * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_whole_run_per_second)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
