/* The Parakeet TDT speech engine: a C interface over ggml. A context holds a
 * loaded model; a state holds what one run needs. The engine takes no locks:
 * callers serialise their calls on a context and its states. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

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

struct parakeet_token_data {
    int id;           /* piece id */
    int duration_idx; /* index of the chosen duration class */
    int duration;     /* encoder frames that class advances */
    int frame;        /* encoder frame of the emission */
    float p;          /* probability among the token outputs */
    float plog;       /* its natural logarithm */
    int64_t t0;       /* start, in 10 ms mel frames */
    int64_t t1;       /* end, in 10 ms mel frames */
    bool is_word_start;
};

typedef void (*parakeet_new_segment_callback)(struct parakeet_context* ctx,
                                              struct parakeet_state* state, int n_new,
                                              void* user_data);
typedef void (*parakeet_token_callback)(struct parakeet_context* ctx, struct parakeet_state* state,
                                        const struct parakeet_token_data* token, void* user_data);
typedef void (*parakeet_progress_callback)(struct parakeet_context* ctx,
                                           struct parakeet_state* state, int progress,
                                           void* user_data);
typedef bool (*parakeet_encoder_begin_callback)(struct parakeet_context* ctx,
                                                struct parakeet_state* state, void* user_data);
/* Polled during a run; true stops it. */
typedef bool (*parakeet_abort_callback)(void* user_data);

struct parakeet_full_params {
    int strategy; /* stored only: decoding is greedy */
    int n_threads;
    bool no_context; /* start from a clean decoder */
    int audio_ctx;   /* mel frames of the short path; 0 means all, up to n_audio_ctx */

    parakeet_new_segment_callback new_segment_callback;
    void* new_segment_callback_user_data;
    parakeet_token_callback token_callback;
    void* token_callback_user_data;
    parakeet_progress_callback progress_callback;
    void* progress_callback_user_data;
    parakeet_encoder_begin_callback encoder_begin_callback;
    void* encoder_begin_callback_user_data;
    parakeet_abort_callback abort_callback;
    void* abort_callback_user_data;
};

/* No function lets an exception out: a failure inside answers null or the
 * function's failure value, with the reason logged. */

struct parakeet_context_params parakeet_context_default_params(void);
struct parakeet_context* parakeet_init_from_file_with_params(const char* path,
                                                             struct parakeet_context_params params);
struct parakeet_context* parakeet_init_from_file_with_params_no_state(
    const char* path, struct parakeet_context_params params);
struct parakeet_context* parakeet_init_with_params_no_state(struct parakeet_model_loader* loader,
                                                            struct parakeet_context_params params);
struct parakeet_state* parakeet_init_state(struct parakeet_context* ctx);
void parakeet_free_state(struct parakeet_state* state);
void parakeet_free(struct parakeet_context* ctx);

struct parakeet_full_params parakeet_full_default_params(int strategy);
/* Results: 0 success, -6 the encoder did not start or finish, -7 decoding
 * failed. -1 refuses the call: a null handle, a state not made by
 * parakeet_init_state, samples missing or counted below 0, or n_threads
 * below 1. */
int parakeet_full(struct parakeet_context* ctx, struct parakeet_full_params params,
                  const float* samples, int n_samples);
int parakeet_full_with_state(struct parakeet_context* ctx, struct parakeet_state* state,
                             struct parakeet_full_params params, const float* samples,
                             int n_samples);
/* One run of at most n_audio_ctx mel frames from the start of the features. */
int parakeet_chunk(struct parakeet_context* ctx, struct parakeet_state* state,
                   struct parakeet_full_params params, const float* samples, int n_samples);

int parakeet_full_n_segments(struct parakeet_context* ctx);
/* Owned by the default state; valid until the next run or parakeet_free.
 * An index out of range, or a null context, answers the empty text. */
const char* parakeet_full_get_segment_text(struct parakeet_context* ctx, int i_segment);
int parakeet_model_n_vocab(struct parakeet_context* ctx);

/* Installs the log callback of the engine and of ggml (null restores the
 * default, which drops debug texts and writes the rest to standard error).
 * Process-wide and set without synchronisation. */
void parakeet_log_set(ggml_log_callback callback, void* user_data);

/* Replaces the state's features with the normalised log-mel features of
 * `n_samples` 16 kHz mono samples, computed on `n_threads` threads (at least
 * one). Returns 0; -1 for a null handle or missing samples. */
int parakeet_pcm_to_mel_with_state(struct parakeet_context* ctx, struct parakeet_state* state,
                                   const float* samples, int n_samples, int n_threads);

#ifdef __cplusplus
}
#endif
