// The conformer encoder as one ggml graph for an exact mel frame count.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "parakeet_engine.hpp"
#include "parakeet_log.hpp"

namespace {

// Names the tensor in place and returns it, so it can wrap an expression or be called just for its
// effect.
ggml_tensor* named(ggml_tensor* t, const char* pattern, int layer) {
    ggml_format_name(t, pattern, layer);
    return t;
}

ggml_tensor* layer_norm(ggml_context* c, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b,
                        float eps) {
    return ggml_add(c, ggml_mul(c, ggml_norm(c, x, eps), w), b);
}

// Sizes shared by the graph builders: D is the model width, H the head count, d = D / H the width
// of a head, T the encoder frames, P the number of relative distances and E is T rounded up to a
// multiple of 256, which only the banded attention uses.
struct encoder_dims {
    int64_t D, H, d, T, P, E;
    bool local;
};

// Full attention: every query against every key, the position scores moved
// into place by the relative shift.
ggml_tensor* full_attention(ggml_context* c, int il, const encoder_dims& dm, ggml_tensor* q_u,
                            ggml_tensor* q_v, ggml_tensor* k, ggml_tensor* v, ggml_tensor* p,
                            ggml_tensor* mask, float scale) {
    const int64_t T = dm.T, P = dm.P, d = dm.d, H = dm.H;
    // Heads move to the third dimension because ggml_mul_mat treats it as a batch. Keys end up in
    // the first dimension of the scores, the one ggml_soft_max normalises over.
    ggml_tensor* kp = ggml_cont(c, ggml_permute(c, k, 0, 2, 1, 3));     // [d, T, H]
    ggml_tensor* qup = ggml_cont(c, ggml_permute(c, q_u, 0, 2, 1, 3));  // [d, T, H]
    ggml_tensor* content = named(ggml_mul_mat(c, kp, qup), "enc_%d_attn_content_scores", il);

    ggml_tensor* qvp =
        named(ggml_cont(c, ggml_permute(c, q_v, 0, 2, 1, 3)), "enc_%d_attn_q_v_perm", il);
    ggml_tensor* r = named(ggml_mul_mat(c, p, qvp), "enc_%d_attn_rel_pos", il);  // [P, T, H]

    // Entry (key i, query j) must hold the column of distance j - i, that is
    // column T - 1 - j + i of query j's row.
    r = ggml_pad(c, r, 1, 0, 0, 0);
    // ggml_pad adds its zero at the end of each row and the roll brings it to the front, so every
    // row becomes one zero followed by its P columns, 2T values in all.
    r = ggml_roll(c, r, 1, 0, 0, 0);
    r = named(ggml_reshape_3d(c, r, T, P + 1, H), "enc_%d_attn_rel_pos_reshaped", il);
    // A row stride of P over rows of P + 1 values slips back one column per query. With T = 3 and
    // P = 5, key 0 of query 1 is read at 3 + 5 = 8, which is place 2 of the second row of six, so
    // column 1, whose distance is 3 - 1 - 1 = 1, as needed.
    ggml_tensor* shifted =
        ggml_view_3d(c, r, T, T, H, size_t(P) * sizeof(float), r->nb[2], size_t(T) * sizeof(float));
    shifted = named(ggml_cont(c, shifted), "enc_%d_attn_rel_pos_shifted_view", il);

    ggml_tensor* scores = named(ggml_add(c, content, shifted), "enc_%d_attn_scores", il);
    // The mask is added after scaling so that its value reaches the softmax unchanged.
    scores =
        named(ggml_add(c, ggml_scale(c, scores, scale), mask), "enc_%d_attn_scores_scaled", il);
    ggml_tensor* probs = named(ggml_soft_max(c, scores), "enc_%d_attn_probs", il);

    ggml_tensor* vp = named(ggml_cont(c, ggml_permute(c, v, 0, 2, 1, 3)), "enc_%d_attn_v_cur",
                            il);                                                // [d, T, H]
    // ggml_mul_mat sums over the first dimension, so the values are turned to have the keys there,
    // matching probs.
    ggml_tensor* vt = ggml_cont(c, ggml_transpose(c, vp));                      // [T, d, H]
    ggml_tensor* o = named(ggml_mul_mat(c, vt, probs), "enc_%d_attn_inp", il);  // [d, T, H]
    o = ggml_cont(c, ggml_permute(c, o, 0, 2, 1, 3));                           // [d, H, T]
    (void)d;
    // Joining the heads works only if D is an exact multiple of H.
    return ggml_reshape_2d(c, o, dm.D, T);
}

// Banded attention in blocks of 256 queries, each against a window of 512
// keys; equal to full attention with keys further than the context masked.
ggml_tensor* local_attention(ggml_context* c, int il, const encoder_dims& dm, ggml_tensor* q_u,
                             ggml_tensor* q_v, ggml_tensor* k, ggml_tensor* v, ggml_tensor* p,
                             ggml_tensor* mask, ggml_tensor* band_mask, float scale) {
    // A block of B queries needs the keys from L before its first to L after its last, B + 2L in
    // all. That is exactly W with L = 128, so a larger context needs a larger window. The sizes
    // 512 and 256 are also written out in encoder_inputs and parakeet_encode_internal and must
    // change together.
    constexpr int64_t B = 256, W = 512, L = parakeet_local_context, N = 2 * L + 1;
    const int64_t T = dm.T, E = dm.E, d = dm.d, H = dm.H, nb = E / B;
    const size_t f = sizeof(float);

    ggml_tensor* qup = ggml_cont(c, ggml_permute(c, q_u, 0, 2, 1, 3));  // [d, T, H]
    // Fills the last block with zero queries; their results are cut off again below. For T = 5000,
    // E is 5120 and nb is 20.
    if (E > T) qup = ggml_pad(c, qup, 0, int(E - T), 0, 0);
    qup = named(ggml_reshape_4d(c, qup, d, B, nb, H), "enc_%d_attn_q_u_blocks", il);
    ggml_tensor* qvp = ggml_cont(c, ggml_permute(c, q_v, 0, 2, 1, 3));  // [d, T, H]

    // Keys and values with the context's zeros in front and zeros behind:
    // enough for the last window, and as many frames as the windows hold
    // together, which ggml asks of a view however its windows overlap.
    const int64_t padded = std::max(E + 2 * L, nb * W);
    auto windows = [&](ggml_tensor* x) {
        ggml_tensor* xp = ggml_cont(c, ggml_permute(c, x, 0, 2, 1, 3));  // [d, T, H]
        xp = ggml_pad_ext(c, xp, 0, 0, int(L), int(padded - T - L), 0, 0, 0, 0);
        // Windows start 256 frames apart and overlap by as much. With L zeros in front, column w
        // of block b is key 256b + w - L, so the keys within reach of the block's query r are
        // columns r to r + 2L.
        return ggml_view_4d(c, xp, d, W, nb, H, xp->nb[1], B * xp->nb[1], xp->nb[2], 0);
    };
    ggml_tensor* kw = windows(k);  // [d, 512, blocks, H], overlapping
    ggml_tensor* vw = windows(v);

    ggml_tensor* content = ggml_mul_mat(c, ggml_cont(c, kw), qup);  // [512, 256, blocks, H]
    // A stride of W + 1 starts each row one column further on, so row r begins at its own column r
    // and the slanted band becomes an upright one of N columns. The last row, 255, reads columns
    // 255 to 511 and just fits.
    ggml_tensor* band =
        ggml_view_4d(c, content, N, B, nb, H, (W + 1) * f, content->nb[2], content->nb[3], 0);
    band = ggml_reshape_3d(c, ggml_cont(c, band), N, E, H);
    band = ggml_cont(c, ggml_view_3d(c, band, N, T, H, band->nb[1], band->nb[2], 0));
    band = named(band, "enc_%d_attn_band", il);

    // No relative shift is needed here: band column n is key q - L + n, at distance L - n, and
    // that is the order in which parakeet_relative_positions lists the distances.
    ggml_tensor* pos = ggml_mul_mat(c, p, qvp);  // [257, T, H]
    ggml_tensor* scores = ggml_add(c, ggml_scale(c, ggml_add(c, band, pos), scale), mask);
    ggml_tensor* probs = named(ggml_soft_max(c, scores), "enc_%d_attn_probs", il);

    // Back to window form: row i's band starts at window column i.
    ggml_tensor* w = probs;
    if (E > T) w = ggml_pad(c, w, 0, int(E - T), 0, 0);
    // This undoes the slant. Rows are widened to W + 1 and then read with a stride of W, so entry
    // n of row r, stored at r * 513 + n = r * 512 + (r + n), appears in column r + n.
    w = ggml_pad(c, w, int(W + 1 - N), 0, 0, 0);  // [513, E, H]
    w = ggml_reshape_4d(c, ggml_cont(c, w), W + 1, B, nb, H);
    w = ggml_view_4d(c, w, W, B, nb, H, W * f, w->nb[2], w->nb[3], 0);
    // band_mask is one at columns r to r + 2L of row r and zero elsewhere, so no key outside the
    // band can carry weight.
    w = ggml_mul(c, ggml_cont(c, w), band_mask);  // [512, 256, blocks, H]

    ggml_tensor* vt = ggml_cont(c, ggml_transpose(c, ggml_cont(c, vw)));  // [512, d, blocks, H]
    ggml_tensor* o = ggml_mul_mat(c, vt, w);                              // [d, 256, blocks, H]
    o = ggml_reshape_3d(c, o, d, E, H);
    // Drops the E - T padded queries.
    o = ggml_view_3d(c, o, d, T, H, o->nb[1], o->nb[2], 0);
    o = ggml_cont(c, ggml_permute(c, o, 0, 2, 1, 3));  // [d, H, T]
    return ggml_reshape_2d(c, o, dm.D, T);
}

}  // namespace

// Distances fall from the largest positive to the largest negative: 5 positions give 2, 1, 0, -1,
// -2. The attention code relies on this order. A count of zero or less gives an empty list.
std::vector<float> parakeet_relative_positions(int n_positions) {
    std::vector<float> rel(static_cast<size_t>(std::max(0, n_positions)));
    for (int p = 0; p < n_positions; ++p) rel[size_t(p)] = float((n_positions + 1) / 2 - 1 - p);
    return rel;
}

// Rounds up, so a partly filled group of mel frames counts as a frame: 1001 mel frames at factor 8
// give 126. A factor of zero or less is taken as 1.
int parakeet_encoder_frames(const parakeet_hparams& hp, int n_mel) {
    const int r = hp.subsampling_factor > 0 ? hp.subsampling_factor : 1;
    return (n_mel + r - 1) / r;
}

namespace {

// The dimensions of the graph for n mel frames.
encoder_dims encoder_dims_for(const parakeet_hparams& hp, int n) {
    // Three stride-2 stages, each giving ceil(in / 2).
    const int64_t T = (((int64_t(n) + 1) / 2 + 1) / 2 + 1) / 2;
    encoder_dims dm{};
    dm.D = hp.n_audio_state;
    dm.H = hp.n_audio_head;
    dm.d = dm.D / dm.H;
    dm.T = T;
    // Beyond the limit the mask no longer grows with T squared but has P columns for each of the T
    // queries. parakeet_encode_internal repeats this test to size its data, so the two must agree.
    dm.local = T > parakeet_full_attention_limit;
    dm.P = dm.local ? 2 * parakeet_local_context + 1 : 2 * T - 1;
    dm.E = (T + 255) / 256 * 256;
    return dm;
}

// The tensors the caller fills before each run, found again by their names.
struct encoder_graph_inputs {
    ggml_tensor* mel = nullptr;
    ggml_tensor* mask = nullptr;
    ggml_tensor* band_mask = nullptr;  // banded attention only
    ggml_tensor* freqs = nullptr;
    ggml_tensor* rel = nullptr;
};

// Creates the input tensors without data. The names are the only link to parakeet_encode_internal,
// which fills them after allocation.
encoder_graph_inputs encoder_inputs(ggml_context* c, const parakeet_hparams& hp,
                                    const encoder_dims& dm, int n) {
    const int64_t T = dm.T;
    encoder_graph_inputs in;
    in.mel = ggml_new_tensor_2d(c, GGML_TYPE_F32, hp.n_mels, n);
    ggml_set_name(in.mel, "mel");
    ggml_set_input(in.mel);
    // Queries are the rows. The columns are keys in full attention and places in the band in
    // banded attention.
    in.mask = dm.local ? ggml_new_tensor_2d(c, GGML_TYPE_F32, dm.P, T)
                       : ggml_new_tensor_2d(c, GGML_TYPE_F32, T, T);
    ggml_set_name(in.mask, "attn_mask");
    ggml_set_input(in.mask);
    if (dm.local) {
        // One mask serves all blocks and heads, because ggml_mul repeats it over the remaining
        // dimensions.
        in.band_mask = ggml_new_tensor_2d(c, GGML_TYPE_F32, 512, 256);
        ggml_set_name(in.band_mask, "local_mask");
        ggml_set_input(in.band_mask);
    }
    in.freqs = ggml_new_tensor_1d(c, GGML_TYPE_F32, dm.D / 2);
    ggml_set_name(in.freqs, "pos_freqs");
    ggml_set_input(in.freqs);
    in.rel = ggml_new_tensor_2d(c, GGML_TYPE_F32, 1, dm.P);
    ggml_set_name(in.rel, "rel_positions");
    ggml_set_input(in.rel);
    return in;
}

// Pre-encoder over the features as an image of width n_mels, height n.
ggml_tensor* encoder_pre_encode(ggml_context* c, const parakeet_model& model, ggml_tensor* mel,
                                int n, int64_t T) {
    const parakeet_hparams& hp = model.hparams;
    ggml_tensor* x = ggml_reshape_4d(c, mel, hp.n_mels, n, 1, 1);
    // Convolutions 0, 2 and 5 halve both time and mel bins; 3 and 6 are 1x1 and only mix channels.
    // The depthwise ones, 2 and 5, pass straight on to the mixing step without a ReLU between.
    x = ggml_add(c, ggml_conv_2d(c, model.pre_conv_0_w, x, 2, 2, 1, 1, 1, 1), model.pre_conv_0_b);
    x = ggml_relu(c, x);
    x = ggml_add(c, ggml_conv_2d_dw_direct(c, model.pre_conv_2_w, x, 2, 2, 1, 1, 1, 1),
                 model.pre_conv_2_b);
    x = ggml_relu(c, ggml_add(c, ggml_conv_2d(c, model.pre_conv_3_w, x, 1, 1, 0, 0, 1, 1),
                              model.pre_conv_3_b));
    x = ggml_add(c, ggml_conv_2d_dw_direct(c, model.pre_conv_5_w, x, 2, 2, 1, 1, 1, 1),
                 model.pre_conv_5_b);
    x = ggml_relu(c, ggml_add(c, ggml_conv_2d(c, model.pre_conv_6_w, x, 1, 1, 0, 0, 1, 1),
                              model.pre_conv_6_b));
    const int64_t F = x->ne[0];
    const int64_t C = x->ne[2];
    // Brings time last so that a frame's bins for all channels lie side by side and can be
    // flattened to one column of F * C values, the input width pre_out_w must have.
    x = ggml_cont(c, ggml_permute(c, x, 0, 2, 1, 3));  // [F, C, T]
    x = ggml_reshape_2d(c, x, F * C, T);
    x = ggml_add(c, ggml_mul_mat(c, model.pre_out_w, x), model.pre_out_b);
    ggml_set_name(x, "pre_enc_out");
    return x;
}

// Interleaved sines and cosines of frequency times distance.
ggml_tensor* encoder_position_embedding(ggml_context* c, const encoder_dims& dm,
                                        const encoder_graph_inputs& in) {
    // The frequencies are repeated first because ggml_mul only expands its second operand; in.rel,
    // one value per distance, then spreads over all D / 2 rows.
    ggml_tensor* angle = ggml_mul(c, ggml_repeat_4d(c, in.freqs, dm.D / 2, dm.P, 1, 1), in.rel);
    ggml_tensor* sines = ggml_reshape_3d(c, ggml_sin(c, angle), 1, dm.D / 2, dm.P);
    ggml_tensor* cosines = ggml_reshape_3d(c, ggml_cos(c, angle), 1, dm.D / 2, dm.P);
    // Joining along the leading dimension of size 1 makes pairs, so the flattened column reads sin
    // 0, cos 0, sin 1, cos 1 and so on. D must be even for the reshape to fit.
    ggml_tensor* pos_emb = ggml_reshape_2d(c, ggml_concat(c, sines, cosines, 0), dm.D, dm.P);
    ggml_set_name(pos_emb, "pos_emb");
    return pos_emb;
}

// What every conformer layer shares.
struct conformer_shared {
    // dm and in are references, so the objects behind them must live as long as this struct is in
    // use; parakeet_build_graph_encode keeps both as locals.
    const encoder_dims& dm;
    const encoder_graph_inputs& in;
    ggml_tensor* pos_emb;
    float scale;  // of the attention scores
    int pad;      // each side of the depthwise convolution
    float eps;
};

// The first half-step feed-forward, added back at half weight.
ggml_tensor* conformer_first_feed_forward(ggml_context* c, const parakeet_layer_encoder& l,
                                          int il, const conformer_shared& sh, ggml_tensor* x) {
    ggml_tensor* y =
        named(layer_norm(c, x, l.norm_ff1_w, l.norm_ff1_b, sh.eps), "enc_%d_ffn_norm_1", il);
    y = named(ggml_silu(c, ggml_mul_mat(c, l.ff1_linear1_w, y)), "enc_%d_silu", il);
    y = named(ggml_mul_mat(c, l.ff1_linear2_w, y), "enc_%d_ffn_1", il);
    // The sum uses x from before the norm, so the residual path carries the unnormalised signal
    // through the layer.
    return named(ggml_add(c, x, ggml_scale(c, y, 0.5f)), "enc_%d_res_ffn", il);
}

// Self-attention with relative positions, full or banded by the frame count.
ggml_tensor* conformer_self_attention(ggml_context* c, const parakeet_layer_encoder& l, int il,
                                      const conformer_shared& sh, ggml_tensor* x) {
    const encoder_dims& dm = sh.dm;
    const int64_t T = dm.T;
    ggml_tensor* y =
        named(layer_norm(c, x, l.norm_attn_w, l.norm_attn_b, sh.eps), "enc_%d_attn_norm", il);
    ggml_tensor* q = ggml_reshape_3d(c, ggml_mul_mat(c, l.attn_q_w, y), dm.d, dm.H, T);
    ggml_tensor* k = ggml_reshape_3d(c, ggml_mul_mat(c, l.attn_k_w, y), dm.d, dm.H, T);
    ggml_tensor* v = ggml_reshape_3d(c, ggml_mul_mat(c, l.attn_v_w, y), dm.d, dm.H, T);
    // All layers share pos_emb, but each projects it with its own weights.
    ggml_tensor* p =
        ggml_reshape_3d(c, ggml_mul_mat(c, l.attn_pos_w, sh.pos_emb), dm.d, dm.H, dm.P);
    p = ggml_cont(c, ggml_permute(c, p, 0, 2, 1, 3));  // [d, P, H]
    // The query is used twice with different learned biases: q_u is scored against the keys, for
    // content, and q_v against the projected distances, for position.
    ggml_tensor* q_u = named(ggml_add(c, q, l.attn_pos_bias_u), "enc_%d_attn_q_u", il);
    ggml_tensor* q_v = named(ggml_add(c, q, l.attn_pos_bias_v), "enc_%d_attn_q_v", il);
    ggml_tensor* o =
        dm.local
            ? local_attention(c, il, dm, q_u, q_v, k, v, p, sh.in.mask, sh.in.band_mask, sh.scale)
            : full_attention(c, il, dm, q_u, q_v, k, v, p, sh.in.mask, sh.scale);
    return named(ggml_add(c, x, named(ggml_mul_mat(c, l.attn_out_w, o), "enc_%d_attn_out", il)),
                 "enc_%d_residual_conv", il);
}

// The convolution module: gated pointwise, depthwise over time, batch norm.
ggml_tensor* conformer_convolution(ggml_context* c, const parakeet_layer_encoder& l, int il,
                                   const conformer_shared& sh, ggml_tensor* x) {
    const encoder_dims& dm = sh.dm;
    const int64_t T = dm.T;
    const int pad = sh.pad;
    ggml_tensor* y =
        named(layer_norm(c, x, l.norm_conv_w, l.norm_conv_b, sh.eps), "enc_%d_norm_conv", il);
    y = named(ggml_mul_mat(c, l.conv_pw1_w, y), "enc_%d_conv_pw1", il);  // [2D, T]
    // The pointwise step doubles the width: the first D values of a frame are the signal and the
    // next D, through a sigmoid, gate it.
    ggml_tensor* a = ggml_view_2d(c, y, dm.D, T, y->nb[1], 0);
    ggml_tensor* g = ggml_view_2d(c, y, dm.D, T, y->nb[1], size_t(dm.D) * sizeof(float));
    y = named(ggml_mul(c, a, ggml_sigmoid(c, g)), "enc_%d_conv_glu", il);
    // The depthwise convolution runs along the first dimension, so time has to come first.
    y = ggml_cont(c, ggml_transpose(c, y));  // [T, D]
    // Puts pad zeros on each side: pad behind, roll them to the front, pad behind again.
    if (pad > 0) {
        y = ggml_pad(c, y, pad, 0, 0, 0);
        y = ggml_roll(c, y, pad, 0, 0, 0);
        y = ggml_pad(c, y, pad, 0, 0, 0);
    }
    named(y, "enc_%d_conv_dw_pad", il);
    y = ggml_reshape_3d(c, y, y->ne[0], dm.D, 1);
    // ggml_ssm_conv returns K - 1 fewer steps than it is given and puts the width back first. With
    // K = 9 and pad = 4, 100 frames become 108 and then 100 again. An even kernel would leave one
    // frame too few, and the reshape would fail.
    y = ggml_reshape_2d(c, ggml_ssm_conv(c, y, l.conv_dw_w), dm.D, T);
    named(y, "enc_%d_conv_1d_dw", il);
    // Batch norm with stored statistics, so a frame's result does not depend on the rest of the
    // input. Nothing is added to the variance, so each one must be above zero.
    y = ggml_div(c, ggml_sub(c, y, l.conv_bn_mean), ggml_sqrt(c, l.conv_bn_var));
    y = named(ggml_add(c, ggml_mul(c, y, l.conv_bn_w), l.conv_bn_b), "enc_%d_conv_bn", il);
    y = named(ggml_silu(c, y), "enc_%d_conv_silu", il);
    y = named(ggml_mul_mat(c, l.conv_pw2_w, y), "enc_%d_conv_pw2", il);
    return named(ggml_add(c, x, y), "enc_%d_conv_res", il);
}

// The second half-step feed-forward, then the layer's closing norm.
ggml_tensor* conformer_second_feed_forward(ggml_context* c, const parakeet_layer_encoder& l,
                                           int il, const conformer_shared& sh, ggml_tensor* x) {
    ggml_tensor* y =
        named(layer_norm(c, x, l.norm_ff2_w, l.norm_ff2_b, sh.eps), "enc_%d_ffn_norm_2", il);
    y = ggml_mul_mat(c, l.ff2_linear2_w, ggml_silu(c, ggml_mul_mat(c, l.ff2_linear1_w, y)));
    x = named(ggml_add(c, x, ggml_scale(c, y, 0.5f)), "enc_%d_ffn_res", il);
    return layer_norm(c, x, l.norm_out_w, l.norm_out_b, sh.eps);
}

ggml_tensor* conformer_layer(ggml_context* c, const parakeet_layer_encoder& l, int il,
                             const conformer_shared& sh, ggml_tensor* x) {
    // This renames the incoming tensor: the input of layer 0, until then called pre_enc_out, ends
    // up as enc_0_res.
    named(x, "enc_%d_res", il);
    x = conformer_first_feed_forward(c, l, il, sh, x);
    x = conformer_self_attention(c, l, il, sh, x);
    x = conformer_convolution(c, l, il, sh, x);
    return conformer_second_feed_forward(c, l, il, sh, x);
}

}  // namespace

// Builds the whole encoder for one frame count. The result goes into the first T columns of
// state.enc_out, where the joint reads it; columns after those keep what they held. It also sets
// state.n_enc_frames, so that count changes when the graph is built, before anything is computed.
ggml_cgraph* parakeet_build_graph_encode(parakeet_context& ctx, parakeet_state& state) {
    const parakeet_model& model = ctx.model;
    const parakeet_hparams& hp = model.hparams;
    // parakeet_encode_internal works out the same n again to size the mel data; the two
    // expressions must stay alike.
    const int n = state.n_mel_requested > 0 ? state.n_mel_requested : hp.n_audio_ctx;

    ggml_context* c = parakeet_graph_context(state.sched_encode);
    ggml_cgraph* gf = ggml_new_graph_custom(c, parakeet_max_nodes, false);

    const encoder_dims dm = encoder_dims_for(hp, n);
    const int64_t T = dm.T;
    const encoder_graph_inputs in = encoder_inputs(c, hp, dm, n);
    ggml_tensor* x = encoder_pre_encode(c, model, in.mel, n, T);
    ggml_tensor* pos_emb = encoder_position_embedding(c, dm, in);

    const int64_t K = hp.n_conv_kernel;
    const conformer_shared shared{dm,
                                  in,
                                  pos_emb,
                                  float(1.0 / std::sqrt(double(dm.d))),
                                  int((K - 1) / 2),
                                  hp.eps};
    for (int il = 0; il < hp.n_audio_layer; ++il)
        x = conformer_layer(c, model.layers[size_t(il)], il, shared, x);
    ggml_set_name(x, "encoder_out");

    state.n_enc_frames = int(T);
    ggml_tensor* out = ggml_view_2d(c, state.enc_out, dm.D, T, state.enc_out->nb[1], 0);
    ggml_build_forward_expand(gf, ggml_cpy(c, x, out));
    ggml_free(c);
    return gf;
}

namespace {

// A name that is not in the graph is passed over silently. The values must not outnumber the
// tensor's elements, and if there are fewer the rest stays unset.
void set_input(ggml_cgraph* gf, const char* name, const std::vector<float>& values) {
    ggml_tensor* t = ggml_graph_get_tensor(gf, name);
    if (t != nullptr) ggml_backend_tensor_set(t, values.data(), 0, values.size() * sizeof(float));
}

}  // namespace

// Builds and allocates the graph, fills its inputs and computes it, in that order: the build sets
// n_enc_frames, which sizes the inputs, and the tensors have no storage before allocation. False
// covers a failed allocation, a failed compute and an abort.
bool parakeet_encode_internal(parakeet_context& ctx, parakeet_state& state, int mel_offset,
                              int n_threads, parakeet_abort_callback abort_callback,
                              void* abort_user_data) {
    const int64_t t_start_us = ggml_time_us();
    const parakeet_hparams& hp = ctx.model.hparams;
    ggml_cgraph* gf = parakeet_build_graph_encode(ctx, state);
    if (!ggml_backend_sched_alloc_graph(state.sched_encode.sched, gf)) {
        PARAKEET_LOG_ERROR("%s: failed to allocate the encoder graph\n", __func__);
        return false;
    }
    const int n = state.n_mel_requested > 0 ? state.n_mel_requested : hp.n_audio_ctx;
    const int T = state.n_enc_frames;
    const parakeet_mel& m = state.mel;

    // Frames the state does not hold stay zero; nothing is read past them.
    std::vector<float> mel(size_t(hp.n_mels) * size_t(n), 0.0f);
    // With 1000 frames held, an offset of 900 and n = 300, frames 900 to 999 are copied and 200
    // zero frames follow. A negative offset starts at 0, and one past the end copies nothing.
    const int first = std::clamp(mel_offset, 0, m.n_len);
    const int last = std::min(m.n_len, first + n);
    // Frames lie one after another with n_mels values each, so one copy covers the range. If the
    // bin counts differ or the data is too short, the encoder runs on zeros and no error is
    // raised.
    if (m.n_mel == hp.n_mels && last > first && m.data.size() >= size_t(last) * size_t(hp.n_mels)) {
        std::copy(m.data.begin() + ptrdiff_t(first) * hp.n_mels,
                  m.data.begin() + ptrdiff_t(last) * hp.n_mels, mel.begin());
    }
    set_input(gf, "mel", mel);

    // Encoder frames from V on come from padding. Masking them as keys keeps them out of every
    // other frame's result: with 100 real mel frames at factor 8, V is 13.
    const int V = std::min(T, parakeet_encoder_frames(hp, m.n_len_org));
    const bool local = T > parakeet_full_attention_limit;
    const int L = parakeet_local_context;
    const int W = local ? 2 * L + 1 : T;
    std::vector<float> mask(size_t(W) * size_t(T), parakeet_mask_off);
    for (int i = 0; i < T; ++i) {
        for (int col = 0; col < W; ++col) {
            // In the band, column col of row i stands for key i - L + col. With L = 128, row 10
            // reaches key 0 at column 118, and the columns before it stay masked.
            const int key = local ? i - L + col : col;
            if (key >= 0 && key < V) mask[size_t(i) * W + col] = 0.0f;
        }
    }
    set_input(gf, "attn_mask", mask);
    if (local) {
        std::vector<float> band(512 * 256, 0.0f);
        for (int row = 0; row < 256; ++row) {
            for (int col = 0; col < 512; ++col) {
                // Marks the slanted band that local_attention rebuilds: row 0 has ones at columns
                // 0 to 256, row 255 at 255 to 511.
                if (col - row >= 0 && col - row <= 2 * L) band[size_t(row) * 512 + col] = 1.0f;
            }
        }
        set_input(gf, "local_mask", band);
    }
    const int D = hp.n_audio_state;
    std::vector<float> freqs(size_t(D / 2));
    for (int k = 0; k < D / 2; ++k) {
        // The frequencies start at 1 and fall by a constant ratio; for D = 4 they are 1 and about
        // 0.01.
        freqs[size_t(k)] = std::exp(float(2 * k) * (-9.2103405f) / float(D));
    }
    set_input(gf, "pos_freqs", freqs);
    // The count must equal dm.P of the graph, that is W in the band and 2T - 1 in full attention.
    set_input(gf, "rel_positions", parakeet_relative_positions(local ? W : 2 * T - 1));

    const bool ok = ggml_graph_compute_helper(state.sched_encode.sched, gf, n_threads);
    state.t_encode_us += ggml_time_us() - t_start_us;
    state.n_encode++;
    if (!ok) {
        PARAKEET_LOG_ERROR("%s: failed to compute the encoder graph\n", __func__);
        return false;
    }
    // The callback is asked only after the compute, so an abort leaves enc_out already
    // overwritten.
    if (abort_callback != nullptr) return !abort_callback(abort_user_data);
    return true;
}
