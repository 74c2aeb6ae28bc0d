// The records behind the opaque handles of parakeet.h. A context owns the
// loaded model and never changes after loading; a state holds what one run
// needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ggml.h"
#include "parakeet.h"
#include "parakeet_mel.hpp"
#include "parakeet_model.hpp"
#include "parakeet_vocab.hpp"

struct parakeet_state {
    int64_t t_mel_us = 0;
    parakeet_mel mel;
};

struct parakeet_context {
    int64_t t_load_us = 0;
    int64_t t_start_us = 0;
    ggml_type wtype = GGML_TYPE_F16;  // until the file sets it
    parakeet_context_params params = {true, 0};
    parakeet_model model;
    parakeet_vocab vocab;
    parakeet_state* state = nullptr;
    parakeet_mel_cache mel_cache;
    std::vector<float> window;        // from the file; empty means the cache's Hann window
    std::vector<uint32_t> durations;  // frames advanced by each duration class
    std::string path_model;
};

// Reads a model into `ctx`. Every malformed input fails with its own
// message; it throws only when no buffer type or ggml context can be had.
bool parakeet_model_load(parakeet_model_loader* loader, parakeet_context* ctx);
