/* The one door to the Parakeet engine, shaped like qv_whisper.h: an opaque
 * handle, fixed run parameters, integer statuses and text copied into caller
 * buffers. Every function accepts a null handle and answers its failure
 * value; no function lets an exception out; the shim takes no locks. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_parakeet qv_parakeet;

/* Drops every log message of the engine and ggml from now on
 * (process-wide). */
void qv_parakeet_silence_logs(void);

qv_parakeet* qv_parakeet_open(const char* model_path, int use_gpu);
void qv_parakeet_close(qv_parakeet* handle);

/* The model's vocabulary size; -1 for a null handle. */
int qv_parakeet_model_n_vocab(qv_parakeet* handle);

/* One run with a clean decoder. 0 on success; -1 for a null handle or
 * samples or fewer than one sample; else parakeet_full's non-zero result. */
int qv_parakeet_run(qv_parakeet* handle, const float* samples, int n_samples, int n_threads);

int qv_parakeet_text_len(qv_parakeet* handle);
int qv_parakeet_text(qv_parakeet* handle, char* buffer, int capacity);

#ifdef __cplusplus
}
#endif
