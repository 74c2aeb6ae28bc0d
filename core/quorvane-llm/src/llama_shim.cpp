/*
 * Builds a handle around a loaded model and runs greedy generation on it through status codes. One
 * prefix call decodes the shared prompt and copies sequence 0's state; each begin call puts that
 * state back when the memory has moved on and decodes the request; next calls then sample one
 * token at a time. The flags prefix_current and pending carry what the context holds from one call
 * to the next, so the calls must come in that order on one handle.
 */
#include "llama_shim.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "llama_handle.hpp"

namespace {

constexpr int kBatch = 512;

void quiet(ggml_log_level, const char*, void*) {}

// Both open functions come through here, and the once flag keeps the process to a single backend
// initialization even when handles are opened from several threads.
void start_backend() {
    static std::once_flag once;
    std::call_once(once, [] { llama_backend_init(); });
}

// Takes over the model: it is freed here if the handle cannot be allocated, and by qv_llama_close
// otherwise. The thread count is only stored, to be applied when qv_llama_prefix creates the
// context.
qv_llama* adopt(llama_model* model, int threads) {
    qv_llama* handle = new (std::nothrow) qv_llama{};
    if (handle == nullptr) {
        llama_model_free(model);
        return nullptr;
    }
    handle->model = model;
    handle->vocab = llama_model_get_vocab(model);
    handle->threads = threads;
    return handle;
}

void drop_saved(qv_llama* h) {
    std::free(h->saved);
    h->saved = nullptr;
    h->saved_size = 0;
    h->prefix_current = false;
}

// llama_batch_get_one keeps a non-const pointer but never writes through it.
bool decode_all(llama_context* ctx, const int32_t* tokens, int count) {
    // One llama_decode call takes at most n_batch tokens, which qv_llama_prefix sets to kBatch, so
    // 1200 tokens go in as 512, 512 and 176. A count of zero decodes nothing and succeeds.
    for (int at = 0; at < count; at += kBatch) {
        const int n = count - at < kBatch ? count - at : kBatch;
        llama_batch batch = llama_batch_get_one(const_cast<llama_token*>(tokens + at), n);
        if (llama_decode(ctx, batch) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" {

void qv_llama_silence_logs(void) {
    try {
        llama_log_set(quiet, nullptr);
    } catch (...) {
    }
}

qv_llama* qv_llama_open(const char* path, int gpu_layers, int threads) {
    try {
        start_backend();
        llama_model_params params = llama_model_default_params();
        params.n_gpu_layers = gpu_layers;
        llama_model* model = llama_model_load_from_file(path, params);
        if (model == nullptr) return nullptr;
        return adopt(model, threads);
    } catch (...) {
        return nullptr;
    }
}

qv_llama* qv_llama_open_vocab(const char* path) {
    try {
        start_backend();
        // The device list ends at its first null, so this one is empty; leaving params.devices
        // null would let llama.cpp use the devices it finds.
        static ggml_backend_dev_t no_devices[] = {nullptr};
        llama_model_params params = llama_model_default_params();
        params.vocab_only = true;
        params.n_gpu_layers = 0;
        params.devices = no_devices;
        llama_model* model = llama_model_load_from_file(path, params);
        if (model == nullptr) return nullptr;
        return adopt(model, 0);
    } catch (...) {
        return nullptr;
    }
}

void qv_llama_close(qv_llama* h) {
    if (h == nullptr) return;
    try {
        drop_saved(h);
        // The context refers to the model and has to go before it. The vocabulary belongs to the
        // model and needs no call of its own.
        if (h->sampler != nullptr) llama_sampler_free(h->sampler);
        if (h->context != nullptr) llama_free(h->context);
        llama_model_free(h->model);
    } catch (...) {
    }
    delete h;
}

int qv_llama_tokenize(qv_llama* h, const char* text, int length, int add_special, int parse_special,
                      int32_t* tokens, int capacity) {
    try {
        return llama_tokenize(h->vocab, text, length, tokens, capacity, add_special != 0,
                              parse_special != 0);
    } catch (...) {
        // llama.cpp's own answer for a count beyond int: the text cannot be taken.
        return INT32_MIN;
    }
}

int qv_llama_prefix(qv_llama* h, const int32_t* tokens, int count, int n_ctx) {
    try {
        // Dropping the old copy first means that a failure at any later step leaves no saved
        // prefix, and qv_llama_begin then answers -1 instead of continuing from stale state.
        drop_saved(h);
        // The context outlives this call, so n_ctx counts only when the context is created; later
        // calls reuse its size.
        if (h->context == nullptr) {
            llama_context_params params = llama_context_default_params();
            params.n_ctx = static_cast<uint32_t>(n_ctx);
            params.n_batch = kBatch;
            params.n_seq_max = 1;
            params.n_threads = h->threads;
            params.n_threads_batch = h->threads;
            h->context = llama_init_from_model(h->model, params);
            if (h->context == nullptr) return -1;
        }
        if (h->sampler == nullptr) {
            h->sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
            if (h->sampler == nullptr) return -2;
            llama_sampler_chain_add(h->sampler, llama_sampler_init_greedy());
        }
        llama_memory_clear(llama_get_memory(h->context), true);
        if (!decode_all(h->context, tokens, count)) return -3;
        const std::size_t size = llama_state_seq_get_size(h->context, 0);
        void* buffer = std::malloc(size);
        if (buffer == nullptr) return -4;
        const std::size_t copied =
            llama_state_seq_get_data(h->context, static_cast<uint8_t*>(buffer), size, 0);
        if (copied == 0) {
            std::free(buffer);
            return -5;
        }
        // The handle takes the buffer only once the copy has succeeded, and keeps the number of
        // bytes written, which is what the restore passes back.
        h->saved = buffer;
        h->saved_size = copied;
        h->prefix_current = true;
        return 0;
    } catch (...) {
        return -3;
    }
}

int qv_llama_begin(qv_llama* h, const int32_t* tokens, int count) {
    try {
        if (h->context == nullptr || h->saved == nullptr) return -1;
        // Directly after qv_llama_prefix the memory is still the bare prefix and the restore is
        // skipped; a second begin finds the flag cleared and pays for it.
        if (!h->prefix_current) {
            llama_memory_clear(llama_get_memory(h->context), true);
            if (llama_state_seq_set_data(h->context, static_cast<const uint8_t*>(h->saved),
                                         h->saved_size, 0) == 0) {
                drop_saved(h);
                return -2;
            }
        }
        // Cleared before decoding, so that a decode failing halfway still makes the next begin
        // restore the prefix.
        h->prefix_current = false;
        llama_sampler_reset(h->sampler);
        if (!decode_all(h->context, tokens, count)) return -3;
        // A token left over from an earlier generation must not be fed into this one.
        h->pending = false;
        return 0;
    } catch (...) {
        return -3;
    }
}

int qv_llama_next(qv_llama* h, char* buffer, int capacity, int* length) {
    try {
        if (h->context == nullptr) return -1;
        // A sampled token is decoded only when the following piece is asked for, so the last piece
        // a caller takes costs no further decode.
        if (h->pending) {
            llama_batch batch = llama_batch_get_one(&h->last, 1);
            if (llama_decode(h->context, batch) != 0) return -2;
        }
        h->pending = true;
        const llama_token token = llama_sampler_sample(h->sampler, h->context, -1);
        if (llama_vocab_is_eog(h->vocab, token)) return 1;
        // With the last argument false, control tokens are not written out as text, so a piece may
        // have length 0.
        const int32_t n = llama_token_to_piece(h->vocab, token, buffer, capacity, 0, false);
        if (n < 0) return -3;
        h->last = token;
        *length = n;
        return 0;
    } catch (...) {
        return -3;
    }
}

}  // extern "C"
