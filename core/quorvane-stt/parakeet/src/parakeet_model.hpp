// The loaded model: hyper-parameters, the front end's filter bank, and the
// weight tensors with the ggml contexts and backend buffers that own them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ggml-backend.h"
#include "ggml-cpp.h"
#include "ggml.h"
#include "parakeet_hparams.hpp"

struct parakeet_filters {
    int32_t n_mel = 0;        // rows, one per mel bin
    int32_t n_fft = 0;        // FFT bins per row, from bin 0
    std::vector<float> data;  // row-major
};

struct parakeet_layer_encoder {
    ggml_tensor* norm_ff1_w = nullptr;
    ggml_tensor* norm_ff1_b = nullptr;
    ggml_tensor* ff1_linear1_w = nullptr;
    ggml_tensor* ff1_linear2_w = nullptr;
    ggml_tensor* norm_conv_w = nullptr;
    ggml_tensor* norm_conv_b = nullptr;
    ggml_tensor* conv_pw1_w = nullptr;
    ggml_tensor* conv_dw_w = nullptr;
    ggml_tensor* conv_bn_w = nullptr;
    ggml_tensor* conv_bn_b = nullptr;
    ggml_tensor* conv_bn_mean = nullptr;
    ggml_tensor* conv_bn_var = nullptr;
    ggml_tensor* conv_bn_num_batches = nullptr;
    ggml_tensor* conv_pw2_w = nullptr;
    ggml_tensor* norm_attn_w = nullptr;
    ggml_tensor* norm_attn_b = nullptr;
    ggml_tensor* attn_pos_bias_u = nullptr;
    ggml_tensor* attn_pos_bias_v = nullptr;
    ggml_tensor* attn_q_w = nullptr;
    ggml_tensor* attn_k_w = nullptr;
    ggml_tensor* attn_v_w = nullptr;
    ggml_tensor* attn_out_w = nullptr;
    ggml_tensor* attn_pos_w = nullptr;
    ggml_tensor* norm_ff2_w = nullptr;
    ggml_tensor* norm_ff2_b = nullptr;
    ggml_tensor* ff2_linear1_w = nullptr;
    ggml_tensor* ff2_linear2_w = nullptr;
    ggml_tensor* norm_out_w = nullptr;
    ggml_tensor* norm_out_b = nullptr;
};

// One LSTM layer; the four gates are consecutive blocks of P rows in the
// order input, forget, output, cell, and the bias is the sum of both biases.
struct parakeet_lsmt_layer {
    ggml_tensor* weight_ih = nullptr;
    ggml_tensor* weight_hh = nullptr;
    ggml_tensor* bias_h = nullptr;
};

struct parakeet_model {
    parakeet_hparams hparams;
    parakeet_filters filters;

    ggml_tensor* pre_out_w = nullptr;
    ggml_tensor* pre_out_b = nullptr;
    ggml_tensor* pre_conv_0_w = nullptr;
    ggml_tensor* pre_conv_0_b = nullptr;
    ggml_tensor* pre_conv_2_w = nullptr;
    ggml_tensor* pre_conv_2_b = nullptr;
    ggml_tensor* pre_conv_3_w = nullptr;
    ggml_tensor* pre_conv_3_b = nullptr;
    ggml_tensor* pre_conv_5_w = nullptr;
    ggml_tensor* pre_conv_5_b = nullptr;
    ggml_tensor* pre_conv_6_w = nullptr;
    ggml_tensor* pre_conv_6_b = nullptr;
    std::vector<parakeet_layer_encoder> layers;

    ggml_tensor* pred_embed = nullptr;
    std::vector<parakeet_lsmt_layer> lstm;
    ggml_tensor* joint_pred_w = nullptr;
    ggml_tensor* joint_pred_b = nullptr;
    ggml_tensor* joint_enc_w = nullptr;
    ggml_tensor* joint_enc_b = nullptr;
    ggml_tensor* joint_net_w = nullptr;
    ggml_tensor* joint_net_b = nullptr;

    // One context and one buffer per buffer type the weights were placed in.
    // Members go in reverse order, so the buffers are freed before the
    // contexts that describe their tensors.
    std::vector<ggml_context_ptr> ctxs;
    std::vector<ggml_backend_buffer_ptr> buffers;
    std::map<std::string, ggml_tensor*> tensors;  // by name in the file
    int n_loaded = 0;
};
