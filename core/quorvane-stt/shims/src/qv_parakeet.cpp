/*
 * A C interface over one engine context: open loads the model and wraps the context in a handle,
 * run decodes samples with fixed parameters, the text functions read the segments the context then
 * holds, and close frees both. Null arguments and exceptions become failure values at this
 * boundary.
 */
#include "qv_parakeet.h"

#include <parakeet.h>

#include "handle.hpp"
#include "run_params.hpp"

// wrap_context obtains this with calloc and close_handle releases it with free, so no constructor
// or destructor runs: do not add members that need one.
struct qv_parakeet : qv_shim::Handle<parakeet_context> {};

namespace {

void qv_parakeet_discard_log(ggml_log_level, const char*, void*) {}

}  // namespace

namespace qv_shim {

// The defaults set again explicitly: a clean decoder, the whole audio and no
// callbacks, whatever the engine's defaults become.
parakeet_full_params parakeet_run_params(int n_threads) {
    parakeet_full_params p = parakeet_full_default_params(0);
    p.strategy = 0;
    p.n_threads = n_threads;
    p.no_context = true;
    p.audio_ctx = 0;
    p.new_segment_callback = nullptr;
    p.new_segment_callback_user_data = nullptr;
    p.token_callback = nullptr;
    p.token_callback_user_data = nullptr;
    p.progress_callback = nullptr;
    p.progress_callback_user_data = nullptr;
    p.encoder_begin_callback = nullptr;
    p.encoder_begin_callback_user_data = nullptr;
    p.abort_callback = nullptr;
    p.abort_callback_user_data = nullptr;
    return p;
}

}  // namespace qv_shim

extern "C" {

void qv_parakeet_silence_logs(void) {
    try {
        parakeet_log_set(qv_parakeet_discard_log, nullptr);
    } catch (...) {
    }
}

qv_parakeet* qv_parakeet_open(const char* model_path, int use_gpu) {
    if (model_path == nullptr) return nullptr;
    try {
        parakeet_context_params cparams = parakeet_context_default_params();
        cparams.use_gpu = use_gpu != 0;
        parakeet_context* ctx = parakeet_init_from_file_with_params(model_path, cparams);
        // If the handle cannot be allocated, wrap_context frees ctx itself, so nothing is left to
        // release here.
        return qv_shim::wrap_context<qv_parakeet>(ctx, use_gpu, parakeet_free);
    } catch (...) {
        return nullptr;
    }
}

void qv_parakeet_close(qv_parakeet* handle) {
    qv_shim::close_handle(handle, parakeet_free);
}

int qv_parakeet_model_n_vocab(qv_parakeet* handle) {
    if (handle == nullptr || handle->ctx == nullptr) return -1;
    try {
        return parakeet_model_n_vocab(handle->ctx);
    } catch (...) {
        return -1;
    }
}

int qv_parakeet_run(qv_parakeet* handle, const float* samples, int n_samples, int n_threads) {
    if (handle == nullptr || handle->ctx == nullptr || samples == nullptr || n_samples < 1)
        return -1;
    try {
        return parakeet_full(handle->ctx, qv_shim::parakeet_run_params(n_threads), samples,
                             n_samples);
    } catch (...) {
        // An exception gives the same status as rejected arguments.
        return -1;
    }
}

int qv_parakeet_text_len(qv_parakeet* handle) {
    // The handle must be checked before its ctx is read; a null ctx is answered with -1 by the
    // helper.
    if (handle == nullptr) return -1;
    return qv_shim::segment_text_len(handle->ctx, parakeet_full_n_segments,
                                     parakeet_full_get_segment_text);
}

// Capacity must exceed the text length: for 5 bytes of text, 5 gives -1 and 6 gives 5.
int qv_parakeet_text(qv_parakeet* handle, char* buffer, int capacity) {
    if (handle == nullptr) return -1;
    return qv_shim::copy_segment_text(handle->ctx, parakeet_full_n_segments,
                                      parakeet_full_get_segment_text, buffer, capacity);
}

}  // extern "C"
