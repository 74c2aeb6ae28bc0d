/*
 * The C boundary around whisper.cpp. Opening first passes the file through check_whisper_file and
 * only then loads it into a context owned by the handle. Both run functions validate their
 * arguments, build a complete parameter set and go through full, which keeps exceptions inside.
 * The results stay in the context, where the text and language functions read them, so a run comes
 * before those calls.
 */
#include "qv_whisper.h"

#include <whisper.h>

#include "handle.hpp"
#include "run_params.hpp"
#include "whisper_file.hpp"

// Allocated with calloc and released with free by the shared helpers, so it must stay free of
// members that need construction or destruction.
struct qv_whisper : qv_shim::Handle<whisper_context> {};

namespace {

void qv_whisper_discard_log(ggml_log_level, const char*, void*) {}

// The argument checks common to both runs. Language is left out because only one of them always
// needs it.
bool runnable(const qv_whisper* h, const float* samples, int n_samples, int n_threads) {
    return h != nullptr && h->ctx != nullptr && samples != nullptr && n_samples >= 1 &&
           n_threads >= 1;
}

// Reads h->ctx unchecked, so callers must have passed runnable first.
int full(qv_whisper* h, const whisper_full_params& params, const float* samples, int n_samples) {
    try {
        return whisper_full(h->ctx, params, samples, n_samples);
    } catch (...) {
        return -1;
    }
}

}  // namespace

namespace qv_shim {

// whisper_full_default_params with greedy decoding, then every field the
// program depends on set explicitly, so that a library default changing
// under us cannot change a transcript.
whisper_full_params whisper_run_params(int n_threads, const char* language) {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.strategy = WHISPER_SAMPLING_GREEDY;
    p.n_threads = n_threads;
    p.translate = false;
    p.no_context = true;
    p.single_segment = false;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.token_timestamps = false;
    p.audio_ctx = 0;
    p.initial_prompt = nullptr;
    p.prompt_tokens = nullptr;
    p.prompt_n_tokens = 0;
    p.language = language;
    // When set, this makes whisper_full stop after detecting the language, without transcribing.
    // Detection followed by a transcript is asked for with the language "auto" instead.
    p.detect_language = false;
    p.suppress_blank = true;
    p.temperature = 0.0f;
    // With no increment, whisper.cpp has no higher temperature to fall back to: a segment that
    // decodes badly is not retried with random sampling, which keeps a run repeatable.
    p.temperature_inc = 0.0f;
    p.greedy.best_of = 1;
    p.beam_search.beam_size = -1;
    p.vad = false;
    return p;
}

whisper_full_params whisper_variant_params(int n_threads, const char* language,
                                           const char* initial_prompt, int auto_detect,
                                           int no_text_context) {
    // With auto_detect set, the caller's language is not looked at, so it may be null.
    whisper_full_params p = whisper_run_params(n_threads, auto_detect ? "auto" : language);
    if (no_text_context) p.n_max_text_ctx = 0;
    // The parameters hold only the pointer, so the caller's string must stay alive until
    // whisper_full returns. The same goes for language.
    if (initial_prompt != nullptr && initial_prompt[0] != '\0') p.initial_prompt = initial_prompt;
    return p;
}

}  // namespace qv_shim

extern "C" {

void qv_whisper_silence_logs(void) {
    try {
        whisper_log_set(qv_whisper_discard_log, nullptr);
    } catch (...) {
    }
}

int qv_whisper_check_file(const char* model_path, const char** why) {
    const qv_shim::WhisperFileCheck check = qv_shim::check_whisper_file(model_path);
    if (why != nullptr) *why = check.problem;
    // The enumerators' values are the status codes of the C header, so they must keep to its 0, 1
    // and 2.
    return static_cast<int>(check.verdict);
}

qv_whisper* qv_whisper_open(const char* model_path, int use_gpu) {
    // The library's loader trusts what it reads: a file that does not hold
    // together never reaches it.
    if (qv_shim::check_whisper_file(model_path).verdict != qv_shim::WhisperFileCheck::Sound)
        return nullptr;
    try {
        whisper_context_params cparams = whisper_context_default_params();
        cparams.use_gpu = use_gpu != 0;
        whisper_context* ctx = whisper_init_from_file_with_params(model_path, cparams);
        return qv_shim::wrap_context<qv_whisper>(ctx, use_gpu, whisper_free);
    } catch (...) {
        return nullptr;
    }
}

void qv_whisper_close(qv_whisper* handle) {
    qv_shim::close_handle(handle, whisper_free);
}

int qv_whisper_run(qv_whisper* handle, const float* samples, int n_samples, const char* language,
                   int n_threads) {
    // whisper.cpp reads a null language as "detect it": this run never does.
    if (!runnable(handle, samples, n_samples, n_threads) || language == nullptr) return -1;
    return full(handle, qv_shim::whisper_run_params(n_threads, language), samples, n_samples);
}

int qv_whisper_run_variant(qv_whisper* handle, const float* samples, int n_samples,
                           const char* language, int n_threads, const char* initial_prompt,
                           int auto_detect, int no_text_context) {
    if (!runnable(handle, samples, n_samples, n_threads)) return -1;
    // A null language passes only together with auto_detect; without it, whisper.cpp would start
    // detecting unasked.
    if (!auto_detect && language == nullptr) return -1;
    return full(handle,
                qv_shim::whisper_variant_params(n_threads, language, initial_prompt, auto_detect,
                                                no_text_context),
                samples, n_samples);
}

const char* qv_whisper_detected_language(qv_whisper* handle) {
    if (handle == nullptr || handle->ctx == nullptr) return nullptr;
    try {
        const int id = whisper_full_lang_id(handle->ctx);
        // The negative id is filtered out here so that it never reaches the name lookup.
        return id < 0 ? nullptr : whisper_lang_str(id);
    } catch (...) {
        return nullptr;
    }
}

int qv_whisper_text_len(qv_whisper* handle) {
    if (handle == nullptr) return -1;
    return qv_shim::segment_text_len(handle->ctx, whisper_full_n_segments,
                                     whisper_full_get_segment_text);
}

// Segments "ab" and "cde" come out as "abcde": the length is 5, and the buffer needs a capacity of
// at least 6 for the NUL.
int qv_whisper_text(qv_whisper* handle, char* buffer, int capacity) {
    if (handle == nullptr) return -1;
    return qv_shim::copy_segment_text(handle->ctx, whisper_full_n_segments,
                                      whisper_full_get_segment_text, buffer, capacity);
}

}  // extern "C"
