/* The C layer between the clean-up engine and llama.cpp. It owns the model,
 * the context, the greedy sampler and a saved copy of the prompt prefix's
 * state, turns every run into an integer status and copies text into the
 * caller's buffers. It takes no locks: a handle serves one call at a time.
 * No function lets an exception out. */
#ifndef QUORVANE_LLM_LLAMA_SHIM_H
#define QUORVANE_LLM_LLAMA_SHIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_llama qv_llama;

/* Sends every llama.cpp and ggml log message nowhere, process-wide. */
void qv_llama_silence_logs(void);

/* The model at `path` with `gpu_layers` offloaded (-1: all), or null. */
qv_llama* qv_llama_open(const char* path, int gpu_layers, int threads);
/* Only the vocabulary of the model at `path`, touching no device, or null.
 * Such a handle serves qv_llama_tokenize and qv_llama_close only. */
qv_llama* qv_llama_open_vocab(const char* path);
/* Null does nothing. */
void qv_llama_close(qv_llama* handle);

/* The token count, or minus the count needed when `capacity` is too small. */
int qv_llama_tokenize(qv_llama* handle, const char* text, int length, int add_special,
                      int parse_special, int32_t* tokens, int capacity);

/* Evaluates `tokens` from an empty memory (creating the context of `n_ctx`
 * tokens and the sampler on first use) and saves the state they leave.
 * 0, or -1 no context, -2 no sampler, -3 decode failed, -4 no memory for
 * the copy, -5 the state could not be copied. */
int qv_llama_prefix(qv_llama* handle, const int32_t* tokens, int count, int n_ctx);

/* Starts a generation: the saved prefix (restored unless it is still the
 * whole memory), then `tokens`. 0, or -1 no context or no saved prefix,
 * -2 the prefix could not be restored (it is dropped), -3 decode failed. */
int qv_llama_begin(qv_llama* handle, const int32_t* tokens, int count);

/* One greedy piece into `buffer`: 0 with its length in `*length`, 1 at the
 * end of generation, or -1 no context, -2 feeding the last token failed,
 * -3 the piece did not fit or could not be rendered. */
int qv_llama_next(qv_llama* handle, char* buffer, int capacity, int* length);

#ifdef __cplusplus
}
#endif

#endif
