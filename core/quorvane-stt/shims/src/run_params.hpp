// The library parameters of a run, apart from the C functions so that tests
// can check every field the program fixes.
#pragma once

#include <parakeet.h>
#include <whisper.h>

namespace qv_shim {

whisper_full_params whisper_run_params(int n_threads, const char* language);
whisper_full_params whisper_variant_params(int n_threads, const char* language,
                                           const char* initial_prompt, int auto_detect,
                                           int no_text_context);
parakeet_full_params parakeet_run_params(int n_threads);

}  // namespace qv_shim
