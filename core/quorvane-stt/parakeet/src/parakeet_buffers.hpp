// Where each weight lives: the ordered candidates (the chosen GPU, the CPU's
// extra buffer types, the plain CPU type) and the choice for one tensor by
// the op that consumes it.
#pragma once

#include <utility>
#include <vector>

#include "ggml-backend.h"
#include "parakeet.h"
#include "parakeet_tensors.hpp"

using parakeet_buft_list = std::vector<std::pair<ggml_backend_dev_t, ggml_backend_buffer_type_t>>;

parakeet_buft_list parakeet_make_buft_list(const parakeet_context_params& params);

// The first candidate that can hold `tensor` for `op`; null when none can.
// `n_audio_ctx` sizes the probe of a matrix product.
ggml_backend_buffer_type_t parakeet_select_buft(const parakeet_buft_list& candidates,
                                                parakeet_tensor_op op, ggml_tensor* tensor,
                                                int n_audio_ctx);
