// The public functions. None lets an exception out: through a C caller one
// would end the process, so each catches everything, logs it and answers
// null or its failure value.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

#include "parakeet_engine.hpp"
#include "parakeet_log.hpp"

namespace {

// These match the result codes documented in parakeet.h. kInvalid is answered before a run touches
// the state; the other two come from inside a run.
constexpr int kInvalid = -1;
constexpr int kEncodeFailed = -6;
constexpr int kDecodeFailed = -7;

// A null `e` stands for a thrown value that is not a std::exception, so there is no text to log.
void log_caught(const char* func, const std::exception* e) {
    if (e != nullptr) {
        PARAKEET_LOG_ERROR("%s: exception: %s\n", func, e->what());
    } else {
        PARAKEET_LOG_ERROR("%s: unknown exception\n", func);
    }
}

// R is deduced from `failure` alone, so pointer-returning callers pass a typed null such as
// static_cast<parakeet_state*>(nullptr). A bare nullptr would make R std::nullptr_t.
template <typename F, typename R>
R guarded(const char* func, R failure, F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        log_caught(func, &e);
    } catch (...) {
        log_caught(func, nullptr);
    }
    return failure;
}

// Shared by parakeet_free and the failure paths of loading, where `state` is still null. The state
// goes first, while the model is still whole, then the model's buffers before its contexts; the
// explicit clears keep that order independent of how the members are declared.
void free_context(parakeet_context* ctx) {
    if (ctx == nullptr) return;
    parakeet_state_destroy(ctx->state);
    ctx->state = nullptr;
    ctx->model.buffers.clear();
    ctx->model.ctxs.clear();
    delete ctx;
}

// What every run starts with: a clean decoder when asked, new features
// when samples come.
void prepare_run(parakeet_context& ctx, parakeet_state& state, const parakeet_full_params& params,
                 const float* samples, int n_samples) {
    // Without this, the previous run's tokens stay in the state and its LSTM memory carries into
    // the next prediction. A state can keep its history across runs only when the caller sets
    // no_context to false.
    if (params.no_context) {
        state.token_ids.clear();
        state.token_data.clear();
        if (state.lstm_buffer != nullptr) ggml_backend_buffer_clear(state.lstm_buffer, 0);
    }
    // With 0 samples the state keeps the features it already holds. full() relies on that when it
    // hands over to chunk(), and so can a caller that filled them with
    // parakeet_pcm_to_mel_with_state.
    if (n_samples > 0) {
        parakeet_pcm_to_mel_with_state(&ctx, &state, samples, n_samples, params.n_threads);
    }
}

// Runs outside guarded(), so a refused call answers -1 and leaves the state, including its earlier
// segments, as it was. The null test must stay first because the last test reads through `state`.
bool valid_run(parakeet_context* ctx, parakeet_state* state, const parakeet_full_params& params,
               const float* samples, int n_samples, const char* func) {
    if (ctx == nullptr || state == nullptr) {
        PARAKEET_LOG_ERROR("%s: no context or no state\n", func);
        return false;
    }
    // A null pointer is fine with a count of 0: that asks for a run over the features already in
    // the state.
    if (n_samples < 0 || (n_samples > 0 && samples == nullptr)) {
        PARAKEET_LOG_ERROR("%s: invalid samples (%d)\n", func, n_samples);
        return false;
    }
    if (params.n_threads < 1) {
        PARAKEET_LOG_ERROR("%s: n_threads must be at least 1, got %d\n", func, params.n_threads);
        return false;
    }
    if (state->sched_decode.sched == nullptr || state->backends.empty()) {
        PARAKEET_LOG_ERROR("%s: the state was not made by parakeet_init_state\n", func);
        return false;
    }
    return true;
}

int decode_and_append(parakeet_context& ctx, parakeet_state& state,
                      const parakeet_full_params& params, const char* func) {
    // Taken before decoding because kept history stays in token_ids. With 12 tokens left from
    // earlier runs, the new segment starts at index 12; after a clean start it begins at 0.
    const size_t first_token = state.token_ids.size();
    if (!parakeet_decode(ctx, state, state.batch, params.n_threads, params)) {
        PARAKEET_LOG_ERROR("%s: failed to decode\n", func);
        return kDecodeFailed;
    }
    parakeet_append_segment(ctx, state, first_token, params);
    return 0;
}

int chunk(parakeet_context& ctx, parakeet_state& state, const parakeet_full_params& params,
          const float* samples, int n_samples) {
    const char* func = "parakeet_chunk";
    // Segments describe the latest run only, even when no_context is false and the tokens are
    // kept. A run that fails further down therefore leaves no segments behind.
    state.segments.clear();
    prepare_run(ctx, state, params, samples, n_samples);
    const int n_audio_ctx = ctx.model.hparams.n_audio_ctx;
    // A positive audio_ctx is taken as it is; otherwise the feature length counts, capped at the
    // model's limit. With n_audio_ctx 5000, 800 mel frames give 800, while 7000 give 5000 and the
    // rest is not encoded.
    const int n_mel =
        params.audio_ctx > 0 ? params.audio_ctx : std::min(n_audio_ctx, state.mel.n_len);
    if (n_mel < 1) {
        // Nothing to encode: an empty run, like one that emitted nothing.
        return 0;
    }
    // The encoder graph depends on the mel length, so it has to be ready for n_mel before
    // parakeet_encode_internal runs.
    if (!parakeet_ensure_encode_sched(ctx, state, n_mel)) {
        PARAKEET_LOG_ERROR("%s: failed to allocate encoder graph for %d mel frames\n", func, n_mel);
        return kEncodeFailed;
    }
    // Here the callback is asked after the graph is allocated; on the long path of full() it is
    // asked before. In both places a missing callback means go on, and false ends the run with -6.
    if (params.encoder_begin_callback != nullptr &&
        !params.encoder_begin_callback(&ctx, &state, params.encoder_begin_callback_user_data)) {
        PARAKEET_LOG_ERROR("%s: encoder_begin_callback returned false - aborting\n", func);
        return kEncodeFailed;
    }
    if (!parakeet_encode_internal(ctx, state, 0, params.n_threads, params.abort_callback,
                                  params.abort_callback_user_data)) {
        PARAKEET_LOG_ERROR("%s: failed to encode\n", func);
        return kEncodeFailed;
    }
    return decode_and_append(ctx, state, params, func);
}

int full(parakeet_context& ctx, parakeet_state& state, const parakeet_full_params& params,
         const float* samples, int n_samples) {
    const char* func = "parakeet_full_with_state";
    state.segments.clear();
    prepare_run(ctx, state, params, samples, n_samples);
    // Audio within the model's limit goes through chunk(); longer audio is encoded in one pass by
    // a graph built for its whole length. With n_audio_ctx 5000, 4000 mel frames take the short
    // path and 12000 get a 12000-frame graph. Only the short path reads audio_ctx.
    if (state.mel.n_len <= ctx.model.hparams.n_audio_ctx) {
        if (params.progress_callback != nullptr) {
            params.progress_callback(&ctx, &state, 0, params.progress_callback_user_data);
        }
        parakeet_full_params copy = params;
        copy.no_context = false;  // already applied above
        // No samples are passed, so prepare_run() leaves the features computed above alone.
        // chunk() asks encoder_begin_callback itself, which is why this branch does not.
        return chunk(ctx, state, copy, nullptr, 0);
    }
    if (params.encoder_begin_callback != nullptr &&
        !params.encoder_begin_callback(&ctx, &state, params.encoder_begin_callback_user_data)) {
        PARAKEET_LOG_ERROR("%s: encoder_begin_callback returned false\n", func);
        return kEncodeFailed;
    }
    if (params.progress_callback != nullptr) {
        params.progress_callback(&ctx, &state, 0, params.progress_callback_user_data);
    }
    if (!parakeet_ensure_encode_sched(ctx, state, state.mel.n_len)) {
        PARAKEET_LOG_ERROR("%s: failed to allocate dynamic encoder graph for %d mel frames\n", func,
                           state.mel.n_len);
        return kEncodeFailed;
    }
    if (!parakeet_encode_internal(ctx, state, 0, params.n_threads, params.abort_callback,
                                  params.abort_callback_user_data)) {
        PARAKEET_LOG_ERROR("%s: failed to encode\n", func);
        return kEncodeFailed;
    }
    // 100 means the encoder has finished, not the run: decoding still follows and can fail, and
    // the new segment is not there yet.
    if (params.progress_callback != nullptr) {
        params.progress_callback(&ctx, &state, 100, params.progress_callback_user_data);
    }
    return decode_and_append(ctx, state, params, func);
}

}  // namespace

extern "C" {

// The GPU is on by default, and 0 picks the first GPU or integrated GPU in ggml's device order.
parakeet_context_params parakeet_context_default_params(void) {
    return parakeet_context_params{true, 0};
}

parakeet_context* parakeet_init_with_params_no_state(parakeet_model_loader* loader,
                                                     parakeet_context_params params) {
    const char* func = __func__;
    if (loader == nullptr) {
        PARAKEET_LOG_ERROR("%s: no model loader\n", func);
        return nullptr;
    }
    parakeet_context* ctx = nullptr;
    return guarded(func, static_cast<parakeet_context*>(nullptr), [&]() -> parakeet_context* {
        ggml_time_init();
        PARAKEET_LOG_INFO("%s: use gpu    = %d\n", func, int(params.use_gpu));
        PARAKEET_LOG_INFO("%s: gpu_device = %d\n", func, params.gpu_device);
        PARAKEET_LOG_INFO("%s: devices    = %zu\n", func, ggml_backend_dev_count());
        PARAKEET_LOG_INFO("%s: backends   = %zu\n", func, ggml_backend_reg_count());
        ctx = new parakeet_context();
        ctx->params = params;
        bool loaded = false;
        // Exceptions are caught here rather than left to guarded(), so that control still reaches
        // the close call and the cleanup of the half-built context below.
        try {
            loaded = parakeet_model_load(loader, ctx);
        } catch (const std::exception& e) {
            PARAKEET_LOG_ERROR("%s: exception during model load: %s\n", func, e.what());
        } catch (...) {
            PARAKEET_LOG_ERROR("%s: unknown exception during model load\n", func);
        }
        if (loader->close != nullptr) loader->close(loader->context);
        if (!loaded) {
            PARAKEET_LOG_ERROR("%s: failed to load model\n", func);
            free_context(ctx);
            return nullptr;
        }
        // The cache is sized by n_fft, which is known only once the model is loaded. On failure
        // the context is freed and the exception passed on, so guarded() logs it and answers null.
        try {
            ctx->mel_cache.init(ctx->model.hparams.n_fft);
        } catch (...) {
            free_context(ctx);
            throw;
        }
        PARAKEET_LOG_INFO("%s: initialized mel cache with n_fft = %d\n", func,
                          ctx->model.hparams.n_fft);
        return ctx;
    });
}

parakeet_context* parakeet_init_from_file_with_params_no_state(const char* path,
                                                               parakeet_context_params params) {
    const char* func = __func__;
    if (path == nullptr) {
        PARAKEET_LOG_ERROR("%s: no model path\n", func);
        return nullptr;
    }
    return guarded(func, static_cast<parakeet_context*>(nullptr), [&]() -> parakeet_context* {
        PARAKEET_LOG_INFO("%s: loading model from '%s'\n", func, path);
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            PARAKEET_LOG_ERROR("%s: failed to open '%s'\n", func, path);
            return nullptr;
        }
        // Value initialisation leaves accept_no_tensors false, so a file without weights fails to
        // load.
        parakeet_model_loader loader{};
        loader.context = file;
        // An item size of 1 makes fread return a byte count, which is what `read` must answer.
        loader.read = [](void* f, void* destination, size_t size) {
            return std::fread(destination, 1, size, static_cast<std::FILE*>(f));
        };
        loader.eof = [](void* f) { return std::feof(static_cast<std::FILE*>(f)) != 0; };
        loader.close = [](void* f) { std::fclose(static_cast<std::FILE*>(f)); };
        // The loader and its file are needed only during this call, which closes the file through
        // loader.close; closing it again here would be a double close.
        parakeet_context* ctx = parakeet_init_with_params_no_state(&loader, params);
        if (ctx != nullptr) ctx->path_model = path;
        return ctx;
    });
}

// The caller owns the new state and releases it with parakeet_free_state; it is not attached to
// the context.
parakeet_state* parakeet_init_state(parakeet_context* ctx) {
    if (ctx == nullptr) {
        PARAKEET_LOG_ERROR("%s: no context\n", __func__);
        return nullptr;
    }
    return guarded(__func__, static_cast<parakeet_state*>(nullptr),
                   [&] { return parakeet_state_make(*ctx); });
}

parakeet_context* parakeet_init_from_file_with_params(const char* path,
                                                      parakeet_context_params params) {
    parakeet_context* ctx = parakeet_init_from_file_with_params_no_state(path, params);
    if (ctx == nullptr) return nullptr;
    // The context owns this default state, and parakeet_free destroys it together with the model.
    // If it cannot be made, the loaded model is dropped too, so the caller gets a context with a
    // state or null.
    ctx->state = parakeet_init_state(ctx);
    if (ctx->state == nullptr) {
        free_context(ctx);
        return nullptr;
    }
    return ctx;
}

void parakeet_free_state(parakeet_state* state) {
    parakeet_state_destroy(state);
}

void parakeet_free(parakeet_context* ctx) {
    free_context(ctx);
}

parakeet_full_params parakeet_full_default_params(int strategy) {
    parakeet_full_params params{};
    params.strategy = strategy;
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when the count is unknown, and valid_run() refuses fewer
    // than 1 thread. So 0 gives 1, 2 stays 2 and 16 gives 4.
    params.n_threads = std::clamp(int(hardware), 1, 4);
    params.no_context = true;
    params.audio_ctx = 0;
    return params;
}

int parakeet_full_with_state(parakeet_context* ctx, parakeet_state* state,
                             parakeet_full_params params, const float* samples, int n_samples) {
    if (!valid_run(ctx, state, params, samples, n_samples, __func__)) return kInvalid;
    // An exception thrown anywhere in the run answers -6, even during decoding; -7 is only for a
    // decoder that reports failure itself.
    return guarded(__func__, kEncodeFailed,
                   [&] { return full(*ctx, *state, params, samples, n_samples); });
}

int parakeet_full(parakeet_context* ctx, parakeet_full_params params, const float* samples,
                  int n_samples) {
    if (ctx == nullptr) {
        PARAKEET_LOG_ERROR("%s: no context\n", __func__);
        return kInvalid;
    }
    // A context from one of the no_state functions has a null state here unless one was set, and
    // valid_run() then refuses with -1.
    return parakeet_full_with_state(ctx, ctx->state, params, samples, n_samples);
}

int parakeet_chunk(parakeet_context* ctx, parakeet_state* state, parakeet_full_params params,
                   const float* samples, int n_samples) {
    if (!valid_run(ctx, state, params, samples, n_samples, __func__)) return kInvalid;
    return guarded(__func__, kEncodeFailed,
                   [&] { return chunk(*ctx, *state, params, samples, n_samples); });
}

// Counts the default state's segments only; runs on a separately made state do not show up here.
int parakeet_full_n_segments(parakeet_context* ctx) {
    if (ctx == nullptr || ctx->state == nullptr) return 0;
    return int(ctx->state->segments.size());
}

const char* parakeet_full_get_segment_text(parakeet_context* ctx, int i_segment) {
    if (ctx == nullptr || ctx->state == nullptr || i_segment < 0 ||
        size_t(i_segment) >= ctx->state->segments.size()) {
        return "";
    }
    return ctx->state->segments[size_t(i_segment)].text.c_str();
}

// Read from the loaded model, so it also works on a context without a state.
int parakeet_model_n_vocab(parakeet_context* ctx) {
    if (ctx == nullptr) return 0;
    return ctx->model.hparams.n_vocab;
}

}  // extern "C"
