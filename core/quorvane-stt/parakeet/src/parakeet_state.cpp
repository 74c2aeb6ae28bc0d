// Making and freeing a state: backends, the encoder output, the decoder
// memory and both schedulers.
#include <cstring>
#include <stdexcept>

#include "ggml-cpu.h"
#include "parakeet_engine.hpp"
#include "parakeet_log.hpp"

namespace {

bool is_gpu(ggml_backend_dev_t dev) {
    const auto type = ggml_backend_dev_type(dev);
    return type == GGML_BACKEND_DEVICE_TYPE_GPU || type == GGML_BACKEND_DEVICE_TYPE_IGPU;
}

// Picks the GPU by its rank among GPU devices, not by its index in the device list. With devices
// CPU, GPU, IGPU and gpu_device = 1, the CPU is skipped, the GPU takes rank 0 and the IGPU at
// index 2 is chosen. A null result covers a disabled GPU, a rank that no device has and a failed
// init; parakeet_backend_init then carries on without a GPU.
ggml_backend_t parakeet_backend_init_gpu(const parakeet_context_params& params) {
    const char* func = "parakeet_backend_init_gpu";
    ggml_backend_dev_t chosen = nullptr;
    if (params.use_gpu && ggml_backend_dev_count() > 0) {
        int count = 0;
        for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
            ggml_backend_dev_t dev = ggml_backend_dev_get(i);
            PARAKEET_LOG_INFO("%s: device %zu: %s (type: %d)\n", func, i,
                              ggml_backend_dev_name(dev), int(ggml_backend_dev_type(dev)));
            if (!is_gpu(dev)) continue;
            PARAKEET_LOG_INFO("%s: found GPU device %zu: %s (type: %d, cnt: %d)\n", func, i,
                              ggml_backend_dev_name(dev), int(ggml_backend_dev_type(dev)), count);
            // The count goes up only for devices that passed is_gpu, which includes integrated
            // ones.
            if (count++ == params.gpu_device) {
                chosen = dev;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        PARAKEET_LOG_INFO("%s: no GPU found\n", func);
        return nullptr;
    }
    PARAKEET_LOG_INFO("%s: using %s backend\n", func, ggml_backend_dev_name(chosen));
    ggml_backend_t backend = ggml_backend_dev_init(chosen, nullptr);
    if (backend == nullptr) {
        PARAKEET_LOG_ERROR("%s: failed to initialize %s backend\n", func,
                           ggml_backend_dev_name(chosen));
    }
    return backend;
}

// The order is a priority list for the scheduler: GPU first, then accelerators, then the CPU,
// which ggml requires as the last backend. The first entry also holds the state's own tensors, so
// without a GPU they go to the first accelerator, or to the CPU if there is none. A GPU or
// accelerator that fails to start is left out, but a missing CPU backend is an error. The caller
// owns the returned backends.
std::vector<ggml_backend_t> parakeet_backend_init(const parakeet_context_params& params) {
    const char* func = "parakeet_backend_init";
    std::vector<ggml_backend_t> result;
    if (ggml_backend_t gpu = parakeet_backend_init_gpu(params)) result.push_back(gpu);
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t dev = ggml_backend_dev_get(i);
        if (ggml_backend_dev_type(dev) != GGML_BACKEND_DEVICE_TYPE_ACCEL) continue;
        PARAKEET_LOG_INFO("%s: using %s backend\n", func, ggml_backend_dev_name(dev));
        ggml_backend_t backend = ggml_backend_dev_init(dev, nullptr);
        if (backend == nullptr) {
            PARAKEET_LOG_ERROR("%s: failed to initialize %s backend\n", func,
                               ggml_backend_dev_name(dev));
            continue;
        }
        result.push_back(backend);
    }
    ggml_backend_t cpu = ggml_backend_init_by_type(GGML_BACKEND_DEVICE_TYPE_CPU, nullptr);
    if (cpu == nullptr) {
        // The vector holds plain handles, so its destructor would not release the backends already
        // started.
        for (ggml_backend_t backend : result) ggml_backend_free(backend);
        throw std::runtime_error("failed to initialize CPU backend");
    }
    result.push_back(cpu);
    return result;
}

double mb(size_t bytes) {
    return double(bytes) / 1024.0 / 1024.0;
}

// One context holding `count` tensors made by `make`, allocated together on
// `backend` and cleared.
bool alloc_tensors(ggml_backend_t backend, size_t count, ggml_context*& c,
                   ggml_backend_buffer_t& buffer, const std::function<void(ggml_context*)>& make,
                   const char* func, const char* what) {
    // Room for `count` tensor headers and no data, so `make` may create at most that many tensors.
    // The data comes from the backend buffer allocated below. On failure the context is left in
    // `c` for the caller to release with free_tensors.
    ggml_init_params params = {count * ggml_tensor_overhead(), nullptr, true};
    c = ggml_init(params);
    if (c == nullptr) {
        PARAKEET_LOG_ERROR("%s: failed to allocate memory for %s context\n", func, what);
        return false;
    }
    make(c);
    buffer = ggml_backend_alloc_ctx_tensors(c, backend);
    if (buffer == nullptr) {
        PARAKEET_LOG_ERROR("%s: failed to allocate memory for %s\n", func, what);
        return false;
    }
    // Gives the LSTM memory and the prediction tensor a defined zero start.
    ggml_backend_buffer_clear(buffer, 0);
    return true;
}

// Nulls both handles, so a repeated call does nothing. Tensors made in the context are gone
// afterwards, which is why callers also reset enc_out, pred or lstm_state.
void free_tensors(ggml_context*& c, ggml_backend_buffer_t& buffer) {
    if (buffer != nullptr) ggml_backend_buffer_free(buffer);
    if (c != nullptr) ggml_free(c);
    buffer = nullptr;
    c = nullptr;
}

}  // namespace

// Grows the encoder output and never shrinks it: with room for 500 frames, a request for 300
// returns at once, while 600 frees the tensor and makes a new one. Growing loses the old contents
// and changes the enc_out pointer, so a graph built on the old tensor must not be run again. After
// a failure enc_out is null and a later call can try again.
bool parakeet_enc_out_reserve(parakeet_context& ctx, parakeet_state& state, int n_frames) {
    if (state.enc_out != nullptr && state.enc_out->ne[1] >= n_frames) return true;
    free_tensors(state.enc_ctx, state.enc_buffer);
    state.enc_out = nullptr;
    const int64_t D = ctx.model.hparams.n_audio_state;
    const bool ok = alloc_tensors(
        state.backends[0], 1, state.enc_ctx, state.enc_buffer,
        [&](ggml_context* c) {
            state.enc_out = ggml_new_tensor_2d(c, GGML_TYPE_F32, D, std::max(1, n_frames));
            ggml_set_name(state.enc_out, "enc_out");
        },
        "parakeet_enc_state_init", "enc_out tensor");
    if (!ok) {
        free_tensors(state.enc_ctx, state.enc_buffer);
        state.enc_out = nullptr;
    }
    return ok;
}

// Keeps one encode scheduler, fitted to a single n_mel; any other length, even a shorter one,
// rebuilds it. The old scheduler goes first, because reserving may replace the enc_out tensor its
// graph was built on.
bool parakeet_ensure_encode_sched(parakeet_context& ctx, parakeet_state& state, int n_mel) {
    if (state.sched_encode.sched != nullptr && state.n_mel_sched == n_mel) return true;
    parakeet_sched_free(state.sched_encode);
    const int previous = state.n_mel_requested;
    // Set before the build, whose callback is handed only ctx and state and gets no length
    // argument.
    state.n_mel_requested = n_mel;
    const bool ok =
        parakeet_enc_out_reserve(ctx, state, parakeet_encoder_frames(ctx.model.hparams, n_mel)) &&
        parakeet_sched_graph_init(state.sched_encode, state.backends,
                                  [&] { return parakeet_build_graph_encode(ctx, state); });
    if (!ok) {
        // The old scheduler is already gone, so a failure leaves none and the next call has to
        // rebuild.
        state.n_mel_sched = 0;
        state.n_mel_requested = previous;
        return false;
    }
    state.n_mel_sched = n_mel;
    return true;
}

namespace {

// The order matters: backends come first because the tensors are allocated on backends[0], and the
// LSTM and prediction tensors exist before the decode graph is built from the state. A false
// return leaves the state half built, and parakeet_state_make disposes of it.
bool init_state(parakeet_context& ctx, parakeet_state& state) {
    const parakeet_hparams& hp = ctx.model.hparams;
    state.backends = parakeet_backend_init(ctx.params);
    if (state.backends.empty()) {
        PARAKEET_LOG_ERROR("%s: parakeet_backend_init() failed\n", __func__);
        return false;
    }
    // Reserves capacity only, so the vector stays empty. The factors are widened first because
    // their product can pass the int range: 300,000 * 8,000 is 2.4 billion.
    state.logits.reserve(size_t(hp.n_audio_ctx) * size_t(hp.n_vocab));
    const size_t n_batch = size_t(std::max(1, hp.n_audio_ctx));
    parakeet_batch& batch = state.batch;
    batch.token.assign(n_batch, 0);
    batch.i_time.assign(n_batch, 0);
    batch.pos.assign(n_batch, 0);
    batch.n_seq_id.assign(n_batch, 0);
    batch.seq_id.assign(n_batch, 0);
    batch.logits.assign(n_batch, 0);

    // Sized for the full audio context, so the reserve inside parakeet_ensure_encode_sched below
    // finds enough room and keeps this tensor.
    if (!parakeet_enc_out_reserve(ctx, state, parakeet_encoder_frames(hp, hp.n_audio_ctx))) {
        PARAKEET_LOG_ERROR("%s: parakeet_enc_state_init() failed\n", __func__);
        return false;
    }
    PARAKEET_LOG_INFO("%s: enc_out state: %7.2f MB (meta) + %7.2f MB (data)\n", __func__,
                      mb(ggml_tensor_overhead()),
                      mb(ggml_backend_buffer_get_size(state.enc_buffer)));

    if (!parakeet_ensure_encode_sched(ctx, state, hp.n_audio_ctx)) {
        PARAKEET_LOG_ERROR("%s: failed to init encode allocator\n", __func__);
        return false;
    }

    const size_t n_layers = ctx.model.lstm.size();
    const int64_t P = hp.n_pred_dim;
    // Two tensors per layer, h and c, each P long: three layers need six headers.
    const bool lstm_ok = alloc_tensors(
        state.backends[0], 2 * std::max<size_t>(1, n_layers), state.lstm_ctx, state.lstm_buffer,
        [&](ggml_context* c) {
            state.lstm_state.assign(n_layers, {});
            for (size_t il = 0; il < n_layers; ++il) {
                state.lstm_state[il].h_state = ggml_new_tensor_1d(c, GGML_TYPE_F32, P);
                ggml_format_name(state.lstm_state[il].h_state, "lstm_h_state_%zu", il);
                state.lstm_state[il].c_state = ggml_new_tensor_1d(c, GGML_TYPE_F32, P);
                ggml_format_name(state.lstm_state[il].c_state, "lstm_c_state_%zu", il);
            }
        },
        "parakeet_lstm_state_init", "the lstm states");
    if (!lstm_ok) {
        PARAKEET_LOG_ERROR("%s: parakeet_lstm_states_init () failed\n", __func__);
        return false;
    }
    PARAKEET_LOG_INFO("%s: lstm state: %7.2f MB (meta) + %7.2f MB (data)\n", __func__,
                      mb(2 * n_layers * ggml_tensor_overhead()),
                      mb(ggml_backend_buffer_get_size(state.lstm_buffer)));

    const bool pred_ok = alloc_tensors(
        state.backends[0], 1, state.pred_ctx, state.pred_buffer,
        [&](ggml_context* c) {
            state.pred = ggml_new_tensor_1d(c, GGML_TYPE_F32, P);
            ggml_set_name(state.pred, "pred");
        },
        "parakeet_pred_state_init", "pred tensor");
    if (!pred_ok) {
        PARAKEET_LOG_ERROR("%s: parakeet_pred_state_init() failed\n", __func__);
        return false;
    }
    PARAKEET_LOG_INFO("%s: pred state: %7.2f MB (meta) + %7.2f MB (data)\n", __func__,
                      mb(ggml_tensor_overhead()),
                      mb(ggml_backend_buffer_get_size(state.pred_buffer)));
    PARAKEET_LOG_INFO("%s: compute buffer (encode) = %7.2f MB\n", __func__,
                      double(parakeet_sched_size(state.sched_encode)) / 1e6);

    // Fills the batch to its full length so that the decode buffers are measured on the largest
    // prediction graph. Only the last token asks for logits: with four tokens, pos is 0, 1, 2, 3
    // and logits is 0, 0, 0, 1.
    const int n_tokens = std::max(1, hp.n_audio_ctx);
    for (int i = 0; i < n_tokens; ++i) {
        batch.pos[size_t(i)] = i;
        batch.n_seq_id[size_t(i)] = 1;
        batch.seq_id[size_t(i)] = 0;
        batch.logits[size_t(i)] = i == n_tokens - 1;
    }
    batch.n_tokens = n_tokens;
    if (!parakeet_sched_graph_init(state.sched_decode, state.backends, [&] {
            return parakeet_build_graph_prediction(ctx, state, n_tokens);
        })) {
        PARAKEET_LOG_ERROR("%s: failed to init decoder allocator\n", __func__);
        return false;
    }
    // Empties the batch again, so the measuring tokens are not taken for input. The arrays keep
    // their size.
    batch.n_tokens = 0;
    PARAKEET_LOG_INFO("%s: compute buffer (decode) = %7.2f MB\n", __func__,
                      double(parakeet_sched_size(state.sched_decode)) / 1e6);
    return true;
}

}  // namespace

// Fails in two ways: null for a step that reported false, and an exception for one that threw,
// such as a missing CPU backend. The partial state is destroyed in both cases. The log callback is
// set before init_state, so ggml's messages during backend setup reach it too; ggml keeps that
// callback for the whole process.
parakeet_state* parakeet_state_make(parakeet_context& ctx) {
    auto* state = new parakeet_state();
    ggml_log_set(parakeet_log_current_callback(), parakeet_log_current_user_data());
    try {
        if (init_state(ctx, *state)) return state;
    } catch (...) {
        parakeet_state_destroy(state);
        throw;
    }
    parakeet_state_destroy(state);
    return nullptr;
}

// Also takes a half-built state, since the helpers skip null handles. Backends are freed last,
// because the buffers and schedulers were created on them.
void parakeet_state_destroy(parakeet_state* state) {
    if (state == nullptr) return;
    free_tensors(state->lstm_ctx, state->lstm_buffer);
    state->lstm_state.clear();
    free_tensors(state->pred_ctx, state->pred_buffer);
    state->pred = nullptr;
    free_tensors(state->enc_ctx, state->enc_buffer);
    state->enc_out = nullptr;
    parakeet_sched_free(state->sched_encode);
    parakeet_sched_free(state->sched_decode);
    for (ggml_backend_t backend : state->backends) ggml_backend_free(backend);
    state->backends.clear();
    delete state;
}
