/*
 * Describes the model's weights as one constant table and turns its symbolic entries into numbers.
 * Each row gives a tensor's name, shape, type, consuming operation and the struct member that
 * receives its pointer. Shapes and types stay symbolic until parakeet_dim_value and
 * parakeet_tensor_ggml_type resolve them against the hyperparameters, so one table serves models
 * of different sizes. Rows for encoder and LSTM layers stand for one tensor per layer, which
 * parakeet_tensor_count takes into account.
 */
#include "parakeet_tensors.hpp"

namespace {

using dim = parakeet_dim;
using ty = parakeet_tensor_type;
using op = parakeet_tensor_op;
using scope = parakeet_tensor_scope;
using M = parakeet_model;
using E = parakeet_layer_encoder;
using L = parakeet_lsmt_layer;

// For tensors that occur once. The three helpers each fill one of the three slot pointers and
// leave the others null, so a reader of the table must check scope before using a slot. Extents
// are in ggml order, with the row length first: the row for encoder.pre_encode.out.weight is cf
// long and has D rows. n_dims counts the leading extents that belong to the shape, and these may
// be 1, as in the four-dimensional convolution biases {1, 1, c, 1}.
constexpr parakeet_tensor_info model_tensor(int key, const char* name, std::array<dim, 4> extents,
                                            int n_dims, ty type, op consumer, const char* ggml_name,
                                            ggml_tensor* M::*slot) {
    return {key,      scope::model, name, extents, n_dims, type,
            consumer, ggml_name,    slot, nullptr, nullptr};
}

// For tensors repeated in each encoder layer. The name is a pattern whose %d takes the layer
// index, so layer 3 gives "encoder.layers.3.norm_out.bias". The ggml name has the same %d, or is
// null where the table supplies none, so it must be checked before formatting. The slot points to
// a member of the layer struct and needs that layer's object to be resolved.
constexpr parakeet_tensor_info encoder_tensor(int key, const char* name, std::array<dim, 4> extents,
                                              int n_dims, ty type, op consumer,
                                              const char* ggml_name, ggml_tensor* E::*slot) {
    return {key,      scope::encoder_layer,
            name,     extents,
            n_dims,   type,
            consumer, ggml_name,
            nullptr,  slot,
            nullptr};
}

// For tensors repeated in each prediction layer; here the layer index ends the name, as in
// "weight_ih_l0".
constexpr parakeet_tensor_info lstm_tensor(int key, const char* name, std::array<dim, 4> extents,
                                           int n_dims, ty type, op consumer, const char* ggml_name,
                                           ggml_tensor* L::*slot) {
    return {key,      scope::lstm_layer, name,    extents, n_dims, type,
            consumer, ggml_name,         nullptr, nullptr, slot};
}

// Short names that keep the rows below readable; _1 also pads unused extents. The size in kTable's
// type has to follow the number of rows: too many rows do not compile, while too few compile and
// leave blank entries at the end. Keys run from 0 to 50 in row order, so a row's key is also its
// index, and a row inserted in the middle shifts the keys after it.
constexpr auto _1 = dim::one;
constexpr auto _3 = dim::three;

// clang-format off
const std::array<parakeet_tensor_info, 51> kTable = {{
    model_tensor(0, "encoder.pre_encode.out.weight", {dim::cf, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, "enc_pre_out_w", &M::pre_out_w),
    model_tensor(1, "encoder.pre_encode.out.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, "enc_pre_out_b", &M::pre_out_b),
    model_tensor(2, "encoder.pre_encode.conv.0.weight", {_3, _3, _1, dim::c}, 4, ty::f32, op::im2col, "enc_pre_conv_0_w", &M::pre_conv_0_w),
    model_tensor(3, "encoder.pre_encode.conv.0.bias", {_1, _1, dim::c, _1}, 4, ty::f32, op::add, "enc_pre_conv_0_b", &M::pre_conv_0_b),
    model_tensor(4, "encoder.pre_encode.conv.2.weight", {_3, _3, _1, dim::c}, 4, ty::f32, op::im2col, "enc_pre_conv_2_w", &M::pre_conv_2_w),
    model_tensor(5, "encoder.pre_encode.conv.2.bias", {_1, _1, dim::c, _1}, 4, ty::f32, op::add, "enc_pre_conv_2_b", &M::pre_conv_2_b),
    model_tensor(6, "encoder.pre_encode.conv.3.weight", {_1, _1, dim::c, dim::c}, 4, ty::f32, op::im2col, "enc_pre_conv_3_w", &M::pre_conv_3_w),
    model_tensor(7, "encoder.pre_encode.conv.3.bias", {_1, _1, dim::c, _1}, 4, ty::f32, op::add, "enc_pre_conv_3_b", &M::pre_conv_3_b),
    model_tensor(8, "encoder.pre_encode.conv.5.weight", {_3, _3, _1, dim::c}, 4, ty::f32, op::im2col, "enc_pre_conv_5_w", &M::pre_conv_5_w),
    model_tensor(9, "encoder.pre_encode.conv.5.bias", {_1, _1, dim::c, _1}, 4, ty::f32, op::add, "enc_pre_conv_5_b", &M::pre_conv_5_b),
    model_tensor(10, "encoder.pre_encode.conv.6.weight", {_1, _1, dim::c, dim::c}, 4, ty::f32, op::im2col, "enc_pre_conv_6_w", &M::pre_conv_6_w),
    model_tensor(11, "encoder.pre_encode.conv.6.bias", {_1, _1, dim::c, _1}, 4, ty::f32, op::add, "enc_pre_conv_6_b", &M::pre_conv_6_b),
    encoder_tensor(12, "encoder.layers.%d.norm_feed_forward1.weight", {dim::d, _1, _1, _1}, 1, ty::f32, op::mul, nullptr, &E::norm_ff1_w),
    encoder_tensor(13, "encoder.layers.%d.norm_feed_forward1.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, nullptr, &E::norm_ff1_b),
    encoder_tensor(14, "encoder.layers.%d.feed_forward1.linear1.weight", {dim::d, dim::d4, _1, _1}, 2, ty::weight, op::mul_mat, "enc_%d_ff1_linear1_w", &E::ff1_linear1_w),
    encoder_tensor(15, "encoder.layers.%d.feed_forward1.linear2.weight", {dim::d4, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, "enc_%d_ff1_linear2_w", &E::ff1_linear2_w),
    encoder_tensor(16, "encoder.layers.%d.norm_conv.weight", {dim::d, _1, _1, _1}, 1, ty::f32, op::mul, "enc_%d_norm_conv_w", &E::norm_conv_w),
    encoder_tensor(17, "encoder.layers.%d.norm_conv.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, "enc_%d_norm_conv_b", &E::norm_conv_b),
    encoder_tensor(18, "encoder.layers.%d.conv.pointwise_conv1.weight", {dim::d, dim::d2, _1, _1}, 2, ty::weight, op::im2col, "enc_%d_conv_pw1_w", &E::conv_pw1_w),
    encoder_tensor(19, "encoder.layers.%d.conv.depthwise_conv.weight", {dim::k, dim::d, _1, _1}, 2, ty::f32, op::im2col, "enc_%d_conv_dw_w", &E::conv_dw_w),
    encoder_tensor(20, "encoder.layers.%d.conv.batch_norm.weight", {dim::d, _1, _1, _1}, 1, ty::f32, op::mul, "enc_%d_conv_bn_w", &E::conv_bn_w),
    encoder_tensor(21, "encoder.layers.%d.conv.batch_norm.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, "enc_%d_conv_bn_b", &E::conv_bn_b),
    encoder_tensor(22, "encoder.layers.%d.conv.batch_norm.running_mean", {dim::d, _1, _1, _1}, 1, ty::f32, op::sub, nullptr, &E::conv_bn_mean),
    encoder_tensor(23, "encoder.layers.%d.conv.batch_norm.running_var", {dim::d, _1, _1, _1}, 1, ty::f32, op::div, "enc_%d_conv_bn_var", &E::conv_bn_var),
    encoder_tensor(24, "encoder.layers.%d.conv.batch_norm.num_batches_tracked", {_1, _1, _1, _1}, 1, ty::i32, op::none, nullptr, &E::conv_bn_num_batches),
    encoder_tensor(25, "encoder.layers.%d.conv.pointwise_conv2.weight", {dim::d, dim::d, _1, _1}, 2, ty::weight, op::im2col, "enc_%d_conv_pw2_w", &E::conv_pw2_w),
    encoder_tensor(26, "encoder.layers.%d.norm_self_att.weight", {dim::d, _1, _1, _1}, 1, ty::f32, op::mul, nullptr, &E::norm_attn_w),
    encoder_tensor(27, "encoder.layers.%d.norm_self_att.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, nullptr, &E::norm_attn_b),
    encoder_tensor(28, "encoder.layers.%d.self_attn.pos_bias_u", {dim::dh, dim::h, _1, _1}, 2, ty::f32, op::add, nullptr, &E::attn_pos_bias_u),
    encoder_tensor(29, "encoder.layers.%d.self_attn.pos_bias_v", {dim::dh, dim::h, _1, _1}, 2, ty::f32, op::add, nullptr, &E::attn_pos_bias_v),
    encoder_tensor(30, "encoder.layers.%d.self_attn.linear_q.weight", {dim::d, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, nullptr, &E::attn_q_w),
    encoder_tensor(31, "encoder.layers.%d.self_attn.linear_k.weight", {dim::d, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, nullptr, &E::attn_k_w),
    encoder_tensor(32, "encoder.layers.%d.self_attn.linear_v.weight", {dim::d, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, nullptr, &E::attn_v_w),
    encoder_tensor(33, "encoder.layers.%d.self_attn.linear_out.weight", {dim::d, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, nullptr, &E::attn_out_w),
    encoder_tensor(34, "encoder.layers.%d.self_attn.linear_pos.weight", {dim::d, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, "enc_%d_attn_pos_w", &E::attn_pos_w),
    encoder_tensor(35, "encoder.layers.%d.norm_feed_forward2.weight", {dim::d, _1, _1, _1}, 1, ty::f32, op::mul, nullptr, &E::norm_ff2_w),
    encoder_tensor(36, "encoder.layers.%d.norm_feed_forward2.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, nullptr, &E::norm_ff2_b),
    encoder_tensor(37, "encoder.layers.%d.feed_forward2.linear1.weight", {dim::d, dim::d4, _1, _1}, 2, ty::weight, op::mul_mat, nullptr, &E::ff2_linear1_w),
    encoder_tensor(38, "encoder.layers.%d.feed_forward2.linear2.weight", {dim::d4, dim::d, _1, _1}, 2, ty::weight, op::mul_mat, nullptr, &E::ff2_linear2_w),
    encoder_tensor(39, "encoder.layers.%d.norm_out.weight", {dim::d, _1, _1, _1}, 1, ty::f32, op::mul, nullptr, &E::norm_out_w),
    encoder_tensor(40, "encoder.layers.%d.norm_out.bias", {dim::d, _1, _1, _1}, 1, ty::f32, op::add, nullptr, &E::norm_out_b),
    model_tensor(41, "decoder.prediction.embed.weight", {dim::p, dim::v1, _1, _1}, 2, ty::weight_pred, op::get_rows, nullptr, &M::pred_embed),
    lstm_tensor(42, "decoder.prediction.dec_rnn.lstm.weight_ih_l%d", {dim::p, dim::p4, _1, _1}, 2, ty::weight_pred, op::mul_mat, "pred_%d_ih_w", &L::weight_ih),
    lstm_tensor(43, "decoder.prediction.dec_rnn.lstm.weight_hh_l%d", {dim::p, dim::p4, _1, _1}, 2, ty::weight_pred, op::mul_mat, "pred_%d_hh_w", &L::weight_hh),
    lstm_tensor(44, "decoder.prediction.dec_rnn.lstm.bias_h_l%d", {dim::p4, _1, _1, _1}, 1, ty::f32, op::add, "pred_%d_b_h", &L::bias_h),
    model_tensor(45, "joint.pred.weight", {dim::p, dim::p, _1, _1}, 2, ty::weight_pred, op::mul_mat, "pred_w", &M::joint_pred_w),
    model_tensor(46, "joint.pred.bias", {dim::p, _1, _1, _1}, 1, ty::f32, op::add, "pred_b", &M::joint_pred_b),
    model_tensor(47, "joint.enc.weight", {dim::d, dim::p, _1, _1}, 2, ty::weight, op::mul_mat, "enc_w", &M::joint_enc_w),
    model_tensor(48, "joint.enc.bias", {dim::p, _1, _1, _1}, 1, ty::f32, op::add, "enc_b", &M::joint_enc_b),
    model_tensor(49, "joint.joint_net.2.weight", {dim::p, dim::v1n, _1, _1}, 2, ty::weight_pred, op::mul_mat, "net_w", &M::joint_net_w),
    model_tensor(50, "joint.joint_net.2.bias", {dim::v1n, _1, _1, _1}, 1, ty::f32, op::add, "net_b", &M::joint_net_b),
}};
// clang-format on

}  // namespace

// A view of static storage, so it stays valid for the whole run and the caller frees nothing.
std::span<const parakeet_tensor_info> parakeet_tensor_table() {
    return kTable;
}

// Works in int64_t so that products such as 4 * D cannot overflow int. The head count and the
// subsampling factor are divisors and must not be zero.
int64_t parakeet_dim_value(parakeet_dim d, const parakeet_hparams& hp) {
    const int64_t D = hp.n_audio_state;
    const int64_t P = hp.n_pred_dim;
    const int64_t V = hp.n_vocab;
    switch (d) {
        case dim::one:
            return 1;
        case dim::three:
            return 3;
        case dim::d:
            return D;
        case dim::d2:
            // Used only by the first pointwise convolution, which puts out twice the model width;
            // the depthwise tensor after it is back at D.
            return 2 * D;
        case dim::d4:
            return 4 * D;
        // Integer division, so dh * h gives D back only when the head count divides D: 1024 / 8 is
        // 128, and 8 * 128 is 1024 again.
        case dim::dh:
            return D / hp.n_audio_head;
        case dim::h:
            return hp.n_audio_head;
        case dim::c:
            return hp.n_subsampling_channels;
        // Length of the flattened convolution output: channels times the mel bins left after
        // subsampling. The bins are divided first and rounded down, so 256 channels, 80 mels and a
        // factor of 8 give 256 * 10 = 2560. With 81 mels the result is still 2560, while
        // multiplying first would give 2592.
        case dim::cf:
            return int64_t{hp.n_subsampling_channels} * (hp.n_mels / hp.subsampling_factor);
        case dim::k:
            return hp.n_conv_kernel;
        case dim::p:
            return P;
        // An LSTM step computes three gates and a cell candidate, each P wide, and the weights
        // hold all four stacked in one tensor.
        case dim::p4:
            return 4 * P;
        // One more row than the vocabulary has entries, so the embedding also accepts the index V.
        case dim::v1:
            return V + 1;
        // Output width of the joint network, with token scores and duration scores in a single
        // vector: V = 1024 and 5 durations give 1030. The weight and its bias both use this extent
        // and so stay in step.
        case dim::v1n:
            return V + 1 + hp.n_tdt_durations;
    }
    // Reached only by a value without a case above. A new parakeet_dim that is not added to the
    // switch would come out as extent 1 with no error.
    return 1;
}

// Maps a row's symbolic type to a ggml type, with wtype as the type chosen for the large weight
// matrices. Biases, norms and the small convolution kernels are fixed at F32 whatever wtype is.
ggml_type parakeet_tensor_ggml_type(parakeet_tensor_type type, ggml_type wtype,
                                    const parakeet_hparams& hp) {
    switch (type) {
        // Taken as is, with no block check, so the row lengths of these tensors (cf, D or 4 * D)
        // must be multiples of wtype's block size.
        case ty::weight:
            return wtype;
        // Quantized types store rows in whole blocks, and the weight_pred tensors all have rows of
        // n_pred_dim values. If the blocks do not fit, these tensors fall back to F32 while the
        // other weights keep wtype. With n_pred_dim = 640, a block of 32 fits 20 times and wtype
        // stays; a block of 256 leaves 128 over and gives F32. Types with a block size of 1, such
        // as F16, always pass.
        case ty::weight_pred: {
            const int64_t block = ggml_blck_size(wtype);
            return block > 1 && hp.n_pred_dim % block != 0 ? GGML_TYPE_F32 : wtype;
        }
        case ty::f32:
            return GGML_TYPE_F32;
        case ty::i32:
            return GGML_TYPE_I32;
    }
    return GGML_TYPE_F32;
}

// Counts actual tensors, not table rows. The table has 19 model rows, 29 encoder rows and 3 LSTM
// rows, so 24 encoder layers and 2 prediction layers give 19 + 29 * 24 + 3 * 2 = 721. Because it
// walks kTable itself, a new row is counted without a change here, but a new scope needs its own
// case or its rows add nothing.
int parakeet_tensor_count(const parakeet_hparams& hp) {
    int count = 0;
    for (const parakeet_tensor_info& info : kTable) {
        switch (info.scope) {
            case scope::model:
                count += 1;
                break;
            case scope::encoder_layer:
                count += hp.n_audio_layer;
                break;
            case scope::lstm_layer:
                count += hp.n_pred_layers;
                break;
        }
    }
    return count;
}
