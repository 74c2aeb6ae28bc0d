// The records behind the opaque handles of parakeet.h. A context owns the
// loaded model and never changes after loading; a state holds what one run
// needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ggml-backend.h"
#include "ggml.h"
#include "parakeet.h"
#include "parakeet_mel.hpp"
#include "parakeet_model.hpp"
#include "parakeet_vocab.hpp"

// Room for the tensor and graph metadata of one graph, and the scheduler
// its graphs are allocated in.
struct parakeet_sched {
    ggml_backend_sched_t sched = nullptr;
    std::vector<uint8_t> meta;
};

// The tokens of one prediction or joint step.
struct parakeet_batch {
    int32_t n_tokens = 0;
    std::vector<int32_t> token;
    std::vector<int32_t> i_time;  // encoder frame the joint reads
    std::vector<int32_t> pos;
    std::vector<int32_t> n_seq_id;
    std::vector<int32_t> seq_id;  // one slot per token
    std::vector<int8_t> logits;
};

struct parakeet_lstm_state_layer {
    ggml_tensor* h_state = nullptr;
    ggml_tensor* c_state = nullptr;
};

struct parakeet_segment {
    std::string text;
    std::vector<parakeet_token_data> tokens;
};

struct parakeet_state {
    int64_t t_mel_us = 0;
    int64_t t_encode_us = 0;
    int32_t n_encode = 0;
    int64_t t_predict_us = 0;
    int64_t t_predict_build_us = 0;
    int64_t t_predict_alloc_us = 0;
    int64_t t_predict_compute_us = 0;
    int32_t n_predict = 0;
    int64_t t_joint_us = 0;
    int32_t n_joint = 0;
    int64_t t_sample_us = 0;
    int32_t n_sample = 0;

    parakeet_mel mel;
    parakeet_batch batch;
    std::vector<ggml_backend_t> backends;  // GPU, accelerators, then the CPU

    parakeet_sched sched_encode;
    parakeet_sched sched_decode;

    ggml_context* enc_ctx = nullptr;
    ggml_backend_buffer_t enc_buffer = nullptr;
    ggml_tensor* enc_out = nullptr;  // [n_audio_state, encoder frames]

    ggml_context* pred_ctx = nullptr;
    ggml_backend_buffer_t pred_buffer = nullptr;
    ggml_tensor* pred = nullptr;  // [n_pred_dim]

    ggml_context* lstm_ctx = nullptr;
    ggml_backend_buffer_t lstm_buffer = nullptr;
    std::vector<parakeet_lstm_state_layer> lstm_state;

    std::vector<float> logits;
    std::vector<int32_t> token_ids;
    std::vector<parakeet_token_data> token_data;
    std::vector<parakeet_segment> segments;

    int32_t n_mel_requested = 0;  // mel frames the encoder graph is built for; 0 none
    int32_t n_mel_sched = 0;      // mel frames the encoder scheduler was built for
    int32_t n_enc_frames = 0;     // encoder frames the last built graph produces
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
