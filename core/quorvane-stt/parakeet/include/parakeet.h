/* The Parakeet TDT speech engine: a C interface over ggml. A context holds a
 * loaded model; a state holds what one run needs. The engine takes no locks:
 * callers serialise their calls on a context and its states. */
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "ggml.h"

#ifdef __cplusplus
extern "C" {
#endif

struct parakeet_context;
struct parakeet_state;

struct parakeet_context_params {
    bool use_gpu;
    int gpu_device; /* counted over the GPU and integrated-GPU devices, in ggml's order */
};

/* The reader of a model file. `read` returns how many bytes it filled;
 * `eof` tells whether the end of the input was reached. */
struct parakeet_model_loader {
    void* context;
    size_t (*read)(void* context, void* destination, size_t size);
    bool (*eof)(void* context);
    void (*close)(void* context);
    /* Tests only: a file that ends right after its vocabulary loads as a
     * model without weights instead of failing. */
    bool accept_no_tensors;
};

/* Installs the log callback of the engine and of ggml (null restores the
 * default, which drops debug texts and writes the rest to standard error).
 * Process-wide and set without synchronisation. */
void parakeet_log_set(ggml_log_callback callback, void* user_data);

/* Replaces the state's features with the normalised log-mel features of
 * `n_samples` 16 kHz mono samples, computed on `n_threads` threads (at least
 * one). Returns 0. */
int parakeet_pcm_to_mel_with_state(struct parakeet_context* ctx, struct parakeet_state* state,
                                   const float* samples, int n_samples, int n_threads);

#ifdef __cplusplus
}
#endif
