// The engine's inner functions: schedulers and graph execution, the encoder,
// the decoder and the text of a run. parakeet.h is the outside's door.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ggml-backend.h"
#include "ggml.h"
#include "parakeet.h"
#include "parakeet_context.hpp"

inline constexpr int parakeet_max_nodes = 8192;
// Encoder frames above this attend only to a band around each query.
inline constexpr int parakeet_full_attention_limit = 8192;
inline constexpr int parakeet_local_context = 128;
inline constexpr float parakeet_mask_off = -1e30f;

// Creates `s`'s scheduler over `backends`, sizes its metadata buffer and
// reserves the graph `build` makes. On failure `s` holds no scheduler.
bool parakeet_sched_graph_init(parakeet_sched& s, const std::vector<ggml_backend_t>& backends,
                               const std::function<ggml_cgraph*()>& build);
size_t parakeet_sched_size(const parakeet_sched& s);
void parakeet_sched_free(parakeet_sched& s);

// A no-alloc context over the scheduler's metadata buffer.
ggml_context* parakeet_graph_context(parakeet_sched& s);
bool ggml_graph_compute_helper(ggml_backend_sched_t sched, ggml_cgraph* graph, int n_threads);

// Encoder.
ggml_cgraph* parakeet_build_graph_encode(parakeet_context& ctx, parakeet_state& state);
bool parakeet_encode_internal(parakeet_context& ctx, parakeet_state& state, int mel_offset,
                              int n_threads, parakeet_abort_callback abort_callback,
                              void* abort_user_data);
// Query frame minus key frame of each position column, from the largest
// distance down to its negative.
std::vector<float> parakeet_relative_positions(int n_positions);
// Encoder frames for `n_mel` mel frames.
int parakeet_encoder_frames(const parakeet_hparams& hp, int n_mel);
bool parakeet_ensure_encode_sched(parakeet_context& ctx, parakeet_state& state, int n_mel);
// Makes `enc_out` hold at least `n_frames` columns, keeping it when it does.
bool parakeet_enc_out_reserve(parakeet_context& ctx, parakeet_state& state, int n_frames);

// Decoder.
ggml_cgraph* parakeet_build_graph_prediction(parakeet_context& ctx, parakeet_state& state,
                                             int n_tokens);
bool parakeet_predict(parakeet_context& ctx, parakeet_state& state, const parakeet_batch& batch,
                      int n_threads, parakeet_abort_callback abort_callback, void* abort_user_data);
bool parakeet_joint(parakeet_context& ctx, parakeet_state& state, const parakeet_batch& batch,
                    int n_threads);
bool parakeet_decode(parakeet_context& ctx, parakeet_state& state, parakeet_batch& batch,
                     int n_threads, const parakeet_full_params& params);

// The greedy search over T encoder frames with its model steps given from
// outside: `joint` answers the logits row of a frame (V + 1 + N values) or
// null on failure, `predict` advances the prediction network by a token,
// `aborted` is polled after every joint, `emit` takes each record.
struct parakeet_tdt_steps {
    std::function<const float*(int frame)> joint;
    std::function<bool(int32_t token)> predict;
    std::function<bool()> aborted;
    std::function<void(const parakeet_token_data&)> emit;
};
struct parakeet_tdt_setup {
    int n_frames = 0;
    int32_t blank = 0;  // token outputs are ids 0 to blank
    std::span<const uint32_t> durations;
    int n_max_tokens = 10;
    int subsampling = 8;
    const parakeet_vocab* vocab = nullptr;
};
bool parakeet_tdt_search(const parakeet_tdt_setup& setup, const parakeet_tdt_steps& steps);

// Index of the first largest of `values`; 0 for an empty span.
int parakeet_first_max(std::span<const float> values);

std::string sentencepiece_piece_to_text(const std::string& piece, bool first);
void refine_timestamps_tdt(const parakeet_vocab& vocab, std::vector<parakeet_token_data>& records);
// The segment of the tokens a run emitted from `first_token` on; appended
// (and announced) when its text is not empty.
void parakeet_append_segment(parakeet_context& ctx, parakeet_state& state, size_t first_token,
                             const parakeet_full_params& params);

// Throws only what an allocation or the CPU backend's start throws; the
// public functions catch it.
parakeet_state* parakeet_state_make(parakeet_context& ctx);
void parakeet_state_destroy(parakeet_state* state);
