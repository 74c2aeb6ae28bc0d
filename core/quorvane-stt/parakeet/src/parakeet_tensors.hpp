// The 51 kinds of weight tensor a model file holds: their names in the file,
// extents, element types, the op that consumes each (which decides its
// buffer) and the name the engine gives it inside ggml.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ggml.h"
#include "parakeet_hparams.hpp"
#include "parakeet_model.hpp"

enum class parakeet_tensor_scope { model, encoder_layer, lstm_layer };

// W is the weight type; W' is W unless W's blocks do not divide P (then F32).
enum class parakeet_tensor_type { weight, weight_pred, f32, i32 };

enum class parakeet_tensor_op { none, add, sub, mul, div, mul_mat, get_rows, im2col };

// The symbols the extents are written in.
enum class parakeet_dim { one, three, d, d2, d4, dh, h, c, cf, k, p, p4, v1, v1n };

struct parakeet_tensor_info {
    int key;
    parakeet_tensor_scope scope;
    const char* file_name;  // "%d" stands for the layer number
    std::array<parakeet_dim, 4> extents;
    int n_dims;
    parakeet_tensor_type type;
    parakeet_tensor_op op;
    const char* ggml_name;  // may be null; "%d" as above
    ggml_tensor* parakeet_model::*model_slot;
    ggml_tensor* parakeet_layer_encoder::*encoder_slot;
    ggml_tensor* parakeet_lsmt_layer::*lstm_slot;
};

std::span<const parakeet_tensor_info> parakeet_tensor_table();

int64_t parakeet_dim_value(parakeet_dim dim, const parakeet_hparams& hparams);

ggml_type parakeet_tensor_ggml_type(parakeet_tensor_type type, ggml_type wtype,
                                    const parakeet_hparams& hparams);

// How many tensors a model with these hyper-parameters holds.
int parakeet_tensor_count(const parakeet_hparams& hparams);
