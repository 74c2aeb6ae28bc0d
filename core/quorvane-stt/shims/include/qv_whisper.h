/* The one door to whisper.cpp: an opaque handle, the run parameters the
 * program relies on, integer statuses and text copied into caller buffers.
 * Every function accepts a null handle and answers its failure value; no
 * function lets an exception out. A handle serves one call at a time; the
 * shim takes no locks. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_whisper qv_whisper;

/* Drops every log message of whisper.cpp and ggml from now on
 * (process-wide). */
void qv_whisper_silence_logs(void);

/* 0 when the file's header, vocabulary and tensor table agree with each
 * other and with the file's size; 1 when it does not begin as a legacy ggml
 * model at all; 2 when it does but does not hold together. For 1 and 2,
 * *why (when why is not null) says what is wrong, as a static text. Reads
 * the headers only, seeking over the tensor data. */
int qv_whisper_check_file(const char* model_path, const char** why);

/* Loads a legacy ggml whisper model; null when the file cannot be loaded,
 * a file with a problem above among them (whisper.cpp never reads it). */
qv_whisper* qv_whisper_open(const char* model_path, int use_gpu);
void qv_whisper_close(qv_whisper* handle);

/* One greedy run with no carried-over context. 0 on success; -1 for a null
 * handle or samples, fewer than one sample, a null language or fewer than
 * one thread; else whisper_full's non-zero result. */
int qv_whisper_run(qv_whisper* handle, const float* samples, int n_samples, const char* language,
                   int n_threads);

/* As qv_whisper_run, with an initial prompt (null or empty: none), language
 * detection in place of the language (which may then be null), and no
 * decoder text context at all when asked. */
int qv_whisper_run_variant(qv_whisper* handle, const float* samples, int n_samples,
                           const char* language, int n_threads, const char* initial_prompt,
                           int auto_detect, int no_text_context);

/* The code of the language the last run used; null when there is none. The
 * string belongs to whisper.cpp. */
const char* qv_whisper_detected_language(qv_whisper* handle);

/* The byte length of the last run's text (its segments back to back); -1
 * for a null handle. */
int qv_whisper_text_len(qv_whisper* handle);

/* Copies the text and a terminating NUL; the bytes written without the NUL,
 * or -1 when the text needs capacity bytes or more. */
int qv_whisper_text(qv_whisper* handle, char* buffer, int capacity);

#ifdef __cplusplus
}
#endif
