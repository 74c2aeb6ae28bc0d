/*
 * Computes the encoder and the decoder's prediction and joint steps in plain double-precision
 * loops, straight from the tensors of a generated model file. reference_model widens the tensors
 * into a map keyed by name, and the later steps look their weights up there, with an exception for
 * a missing name. reference_encode turns mel frames into encoder frames; ReferenceDecoder keeps
 * the LSTM state, which predict advances and whose projected output joint combines with one
 * encoder frame. make_numerically_sane and requantised instead edit a model file, so they belong
 * before reference_model and before the file is loaded.
 */
#include "engine_reference.hpp"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "ggml.h"

namespace parakeet_testing {

namespace {

// Widens one tensor to doubles, whatever its stored type. The element count is the product of the
// extents, so a tensor without extents counts as one value.
std::vector<double> to_doubles(const TensorRecord& t) {
    int64_t n = 1;
    for (int32_t e : t.extents) n *= e;
    std::vector<float> f(static_cast<size_t>(n));
    if (t.type == GGML_TYPE_F32) {
        std::memcpy(f.data(), t.data.data(), f.size() * 4);
    } else if (t.type == GGML_TYPE_I32) {
        // Integer tensors are not decoded; zeros of the right length stand in for them.
        return std::vector<double>(size_t(n), 0.0);
    } else {
        // F16 and quantised data go through ggml's own conversion to float, so the reference sees
        // the rounded weights and not the values from before quantisation.
        ggml_get_type_traits(ggml_type(t.type))->to_float(t.data.data(), f.data(), n);
    }
    return {f.begin(), f.end()};
}

double sigmoid(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

double silu(double x) {
    return x * sigmoid(x);
}

// y = W x for a weight of extents {in, out}.
std::vector<double> linear(const std::vector<double>& w, const std::vector<double>& x, size_t out) {
    // The input width is taken from x, so w must hold in * out values, one row of in values for
    // each output. With in = 3, output 2 reads w[6] to w[8].
    const size_t in = x.size();
    std::vector<double> y(out, 0.0);
    for (size_t o = 0; o < out; ++o) {
        double sum = 0.0;
        for (size_t i = 0; i < in; ++i) sum += w[o * in + i] * x[i];
        y[o] = sum;
    }
    return y;
}

// Uses the variance over n, not n - 1, with eps inside the root. An input of equal values
// therefore gives 0 / sqrt(eps) = 0 and leaves just the bias. x must not be empty.
std::vector<double> layer_norm(const std::vector<double>& x, const std::vector<double>& w,
                               const std::vector<double>& b, double eps) {
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= double(x.size());
    double var = 0.0;
    for (double v : x) var += (v - mean) * (v - mean);
    var /= double(x.size());
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = (x[i] - mean) / std::sqrt(var + eps) * w[i] + b[i];
    return y;
}

// A feature map [channel][row (time)][column (frequency)].
using Map = std::vector<std::vector<std::vector<double>>>;

Map make_map(size_t ch, size_t rows, size_t cols) {
    return Map(ch, std::vector<std::vector<double>>(rows, std::vector<double>(cols, 0.0)));
}

// The output length of a 3-wide window with stride 2 and padding 1, which is n / 2 rounded up: 4
// gives 2 and 5 gives 3.
size_t halved(size_t n) {
    return (n + 1) / 2;
}

// 3 x 3, stride 2, padding 1; full over input channels or one per channel.
Map conv3(const Map& x, const std::vector<double>& w, const std::vector<double>& b, size_t out_ch,
          bool depthwise) {
    const size_t in_ch = x.size(), rows = x[0].size(), cols = x[0][0].size();
    Map y = make_map(out_ch, halved(rows), halved(cols));
    for (size_t co = 0; co < out_ch; ++co) {
        for (size_t r = 0; r < y[0].size(); ++r) {
            for (size_t col = 0; col < y[0][0].size(); ++col) {
                double sum = b[co];
                // A depthwise pass visits the single input channel co, so out_ch must not exceed
                // the input channels; a full pass sums over all of them.
                for (size_t ci = depthwise ? co : 0; ci < (depthwise ? co + 1 : in_ch); ++ci) {
                    const size_t wc = depthwise ? co : co * in_ch + ci;
                    for (int kh = 0; kh < 3; ++kh) {
                        for (int kw = 0; kw < 3; ++kw) {
                            // The sums are done in long because the first window starts at -1,
                            // which would wrap in size_t. Positions outside the map are skipped,
                            // which equals padding with zeros.
                            const long rr = long(2 * r) + kh - 1, cc = long(2 * col) + kw - 1;
                            if (rr < 0 || cc < 0 || rr >= long(rows) || cc >= long(cols)) continue;
                            // Kernels lie one after another, each as 3 rows of 3: kernel 2, row 1,
                            // column 0 is at (2 * 3 + 1) * 3 + 0 = 21.
                            sum += w[(wc * 3 + size_t(kh)) * 3 + size_t(kw)] *
                                   x[ci][size_t(rr)][size_t(cc)];
                        }
                    }
                }
                y[co][r][col] = sum;
            }
        }
    }
    return y;
}

// A 1 x 1 convolution: it mixes the channels at one position and keeps their number, so w is a ch
// by ch matrix.
Map pointwise(const Map& x, const std::vector<double>& w, const std::vector<double>& b) {
    const size_t ch = x.size();
    Map y = make_map(ch, x[0].size(), x[0][0].size());
    for (size_t co = 0; co < ch; ++co)
        for (size_t r = 0; r < x[0].size(); ++r)
            for (size_t col = 0; col < x[0][0].size(); ++col) {
                double sum = b[co];
                for (size_t ci = 0; ci < ch; ++ci) sum += w[co * ch + ci] * x[ci][r][col];
                y[co][r][col] = sum;
            }
    return y;
}

void relu(Map& x) {
    for (auto& ch : x)
        for (auto& row : ch)
            for (double& v : row) v = std::max(0.0, v);
}

}  // namespace

// Throws on an unknown name, where operator[] would quietly insert an empty vector and the loops
// would read past its end. The reference stays valid as long as the model's map entry does.
const std::vector<double>& ReferenceModel::at(const std::string& name) const {
    auto it = w.find(name);
    if (it == w.end()) throw std::runtime_error("no weight " + name);
    return it->second;
}

const std::vector<double>& ReferenceModel::layer(int il, const std::string& suffix) const {
    return at("encoder.layers." + std::to_string(il) + "." + suffix);
}

ReferenceModel reference_model(const ModelFile& file) {
    ReferenceModel m;
    m.h = file.hparams;
    for (const TensorRecord& t : file.tensors) m.w[t.name] = to_doubles(t);
    return m;
}

// Gives the batch norm variances values between 0.5 and 1.5. The encoder divides by their square
// root, so a zero or negative one would turn the output into infinities or NaN. The bytes are
// written as 4-byte floats, and a fixed seed gives the same values each time.
void make_numerically_sane(ModelFile& file, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(0.5f, 1.5f);
    for (TensorRecord& t : file.tensors) {
        if (t.name.find("running_var") == std::string::npos) continue;
        for (size_t i = 0; i + 4 <= t.data.size(); i += 4) {
            const float v = uniform(rng);
            std::memcpy(t.data.data() + i, &v, 4);
        }
    }
}

// Converts the weights of a finished model to another file type while keeping their values up to
// rounding. Generating anew with the other type is used just to learn which tensors change.
ModelFile requantised(const ModelFile& file, int32_t ftype) {
    ModelFile out = file;
    out.hparams.ftype = ftype;
    const int32_t wtype = weight_type_of(ftype);
    ModelRecipe shape_recipe;
    shape_recipe.hparams = out.hparams;
    // A throwaway model with the same hyperparameters and the new ftype. Tensors are matched by
    // index, so generate must list them in the same order for both types.
    ModelFile shapes = generate(shape_recipe);
    for (size_t i = 0; i < out.tensors.size(); ++i) {
        TensorRecord& t = out.tensors[i];
        const int32_t target = shapes.tensors[i].type;
        // Tensors that keep their type, or whose target is not the main weight type of this ftype,
        // stay byte for byte as they were.
        if (target == t.type || target != wtype) continue;
        // Must come before data and type are replaced, since to_doubles reads both.
        const std::vector<double> values = to_doubles(t);
        std::vector<float> f(values.begin(), values.end());
        const int64_t row = t.extents[0];
        const int64_t rows = int64_t(f.size()) / row;
        // The buffer is sized by the target's row size: a row of 32 values takes 128 bytes as F32
        // and 64 as F16.
        t.data.assign(size_t(ggml_row_size(ggml_type(target), row) * rows), 0);
        ggml_quantize_chunk(ggml_type(target), f.data(), t.data.data(), 0, rows, row, nullptr);
        t.type = target;
    }
    return out;
}

// mel holds n_len frames of n_mels values. n is the number of frames the encoder is run on, and
// n_signal says how many of them count as signal for attention. The result has one row of
// n_audio_state values for each subsampled frame.
Matrix reference_encode(const ReferenceModel& m, const std::vector<float>& mel, int n_len, int n,
                        int n_signal) {
    const Hparams& h = m.h;
    const size_t M = size_t(h.n_mels), C = size_t(h.n_subsampling_channels);
    const size_t D = size_t(h.n_audio_state), H = size_t(h.n_audio_head), d = D / H;
    const double eps = 1e-5;

    // The map starts at zero, so frames from n_len up to n are silent padding; when n is smaller
    // than n_len, the surplus mel frames are left out.
    Map x = make_map(1, size_t(n), M);
    for (int t = 0; t < std::min(n, n_len); ++t)
        for (size_t f = 0; f < M; ++f) x[0][size_t(t)][f] = mel[size_t(t) * M + f];
    const std::string pre = "encoder.pre_encode.";
    // Three stride-2 convolutions shorten time and frequency alike, rounding up each time: 65
    // frames become 33, then 17, then 9. Each later depthwise and pointwise pair has its relu
    // after the second half, none in between.
    x = conv3(x, m.at(pre + "conv.0.weight"), m.at(pre + "conv.0.bias"), C, false);
    relu(x);
    x = conv3(x, m.at(pre + "conv.2.weight"), m.at(pre + "conv.2.bias"), C, true);
    x = pointwise(x, m.at(pre + "conv.3.weight"), m.at(pre + "conv.3.bias"));
    relu(x);
    x = conv3(x, m.at(pre + "conv.5.weight"), m.at(pre + "conv.5.bias"), C, true);
    x = pointwise(x, m.at(pre + "conv.6.weight"), m.at(pre + "conv.6.bias"));
    relu(x);
    const size_t T = x[0].size(), F = x[0][0].size();

    Matrix s(T);
    for (size_t t = 0; t < T; ++t) {
        std::vector<double> feat(C * F);
        for (size_t c = 0; c < C; ++c)
            for (size_t f = 0; f < F; ++f) feat[c * F + f] = x[c][t][f];
        // The features are laid out channel by channel, all frequencies of one channel together.
        // out.weight depends on this order.
        s[t] = linear(m.at(pre + "out.weight"), feat, D);
        for (size_t i = 0; i < D; ++i) s[t][i] += m.at(pre + "out.bias")[i];
    }

    // Beyond 8192 subsampled frames, attention narrows to 128 neighbours on each side. The
    // position table then needs 257 rows instead of 2 * T - 1.
    const bool local = T > 8192;
    const long L = 128;
    const size_t P = local ? size_t(2 * L + 1) : 2 * T - 1;
    std::vector<std::vector<double>> pos_emb(P, std::vector<double>(D));
    for (size_t p = 0; p < P; ++p) {
        // Distances run from the largest positive to the largest negative: with T = 3 there are 5
        // rows, for 2, 1, 0, -1 and -2.
        const double rel = double(long((P + 1) / 2) - 1 - long(p));
        for (size_t k = 0; k < D / 2; ++k) {
            const double freq = std::pow(10000.0, -2.0 * double(k) / double(D));
            pos_emb[p][2 * k] = std::sin(freq * rel);
            pos_emb[p][2 * k + 1] = std::cos(freq * rel);
        }
    }
    // The number of subsampled frames that hold signal, rounded up and capped at T. With a factor
    // of 8, 56 frames give 7 and 57 give 8.
    const long V =
        std::min<long>(long(T), (n_signal + h.subsampling_factor - 1) / h.subsampling_factor);
    const double scale = 1.0 / std::sqrt(double(d));
    const size_t K = size_t(h.n_conv_kernel), pad = (K - 1) / 2;

    for (int il = 0; il < h.n_audio_layer; ++il) {
        auto W = [&](const std::string& suffix) -> const std::vector<double>& {
            return m.layer(il, suffix);
        };
        // A feed-forward step whose output is added at half weight, once before attention and once
        // after the convolution. Each frame depends on itself alone, so s can be updated in place.
        auto ffn = [&](const char* norm, const char* ff) {
            for (size_t t = 0; t < T; ++t) {
                std::vector<double> y = layer_norm(s[t], W(std::string(norm) + ".weight"),
                                                   W(std::string(norm) + ".bias"), eps);
                y = linear(W(std::string(ff) + ".linear1.weight"), y, 4 * D);
                for (double& v : y) v = silu(v);
                y = linear(W(std::string(ff) + ".linear2.weight"), y, D);
                for (size_t i = 0; i < D; ++i) s[t][i] += 0.5 * y[i];
            }
        };
        ffn("norm_feed_forward1", "feed_forward1");

        // Queries, keys and values are computed for all frames before s changes, so each frame
        // attends to the same input.
        Matrix q(T), k(T), v(T), p(P);
        for (size_t t = 0; t < T; ++t) {
            const std::vector<double> y =
                layer_norm(s[t], W("norm_self_att.weight"), W("norm_self_att.bias"), eps);
            q[t] = linear(W("self_attn.linear_q.weight"), y, D);
            k[t] = linear(W("self_attn.linear_k.weight"), y, D);
            v[t] = linear(W("self_attn.linear_v.weight"), y, D);
        }
        for (size_t i = 0; i < P; ++i)
            p[i] = linear(W("self_attn.linear_pos.weight"), pos_emb[i], D);
        const auto& bu = W("self_attn.pos_bias_u");
        const auto& bv = W("self_attn.pos_bias_v");
        Matrix o(T, std::vector<double>(D, 0.0));
        for (size_t hh = 0; hh < H; ++hh) {
            for (size_t j = 0; j < T; ++j) {
                const long lo = local ? std::max<long>(0, long(j) - L) : 0;
                const long hi = local ? std::min<long>(long(T) - 1, long(j) + L) : long(T) - 1;
                std::vector<double> score;
                double best = -1e300;
                for (long i = lo; i <= hi; ++i) {
                    // Finds the table row for the distance j - i. With T = 3, j = 2 and i = 0 it
                    // is 3 - 1 - 2 = 0, the row for distance 2. The bounds lo and hi keep it
                    // inside the table.
                    const size_t col = size_t(long((P + 1) / 2) - 1 - (long(j) - i));
                    double content = 0.0, position = 0.0;
                    for (size_t e = 0; e < d; ++e) {
                        const size_t f = hh * d + e;
                        content += (q[j][f] + bu[f]) * k[size_t(i)][f];
                        position += (q[j][f] + bv[f]) * p[col][f];
                    }
                    // Frames from V on are padding. The large negative term drives their softmax
                    // weight to 0 as long as some frame in range holds signal.
                    const double value = (content + position) * scale + (i < V ? 0.0 : -1e30);
                    score.push_back(value);
                    best = std::max(best, value);
                }
                double sum = 0.0;
                // Subtracting the best score first makes the largest term exp(0) = 1, so nothing
                // overflows and the sum is at least 1. The assignment stores each exponential back
                // into score for the loop below.
                for (double& value : score) sum += (value = std::exp(value - best));
                for (long i = lo; i <= hi; ++i) {
                    const double prob = score[size_t(i - lo)] / sum;
                    for (size_t e = 0; e < d; ++e)
                        o[j][hh * d + e] += prob * v[size_t(i)][hh * d + e];
                }
            }
        }
        for (size_t t = 0; t < T; ++t) {
            const std::vector<double> y = linear(W("self_attn.linear_out.weight"), o[t], D);
            for (size_t i = 0; i < D; ++i) s[t][i] += y[i];
        }

        Matrix g(T);
        for (size_t t = 0; t < T; ++t) {
            std::vector<double> y =
                layer_norm(s[t], W("norm_conv.weight"), W("norm_conv.bias"), eps);
            y = linear(W("conv.pointwise_conv1.weight"), y, 2 * D);
            g[t].resize(D);
            // The first D outputs are values and the second D their gates, which halves the width
            // back to D.
            for (size_t c = 0; c < D; ++c) g[t][c] = y[c] * sigmoid(y[D + c]);
        }
        const auto& dw = W("conv.depthwise_conv.weight");
        for (size_t t = 0; t < T; ++t) {
            std::vector<double> y(D);
            for (size_t c = 0; c < D; ++c) {
                double sum = 0.0;
                for (size_t kk = 0; kk < K; ++kk) {
                    // The window is centred on t: with K = 9 and pad = 4, frame 0 starts at -4.
                    // Frames outside the sequence add nothing, as with zero padding.
                    const long src = long(t + kk) - long(pad);
                    if (src >= 0 && src < long(T)) sum += dw[c * K + kk] * g[size_t(src)][c];
                }
                // Batch norm with the stored mean and variance, not statistics of this input. No
                // epsilon is added, so running_var has to be positive.
                sum = (sum - W("conv.batch_norm.running_mean")[c]) /
                          std::sqrt(W("conv.batch_norm.running_var")[c]) *
                          W("conv.batch_norm.weight")[c] +
                      W("conv.batch_norm.bias")[c];
                y[c] = silu(sum);
            }
            y = linear(W("conv.pointwise_conv2.weight"), y, D);
            for (size_t i = 0; i < D; ++i) s[t][i] += y[i];
        }
        // The convolution reads the frames before it changed them.
        ffn("norm_feed_forward2", "feed_forward2");
        // This closing norm sits inside the layer loop, so the next layer starts from normalised
        // frames.
        for (size_t t = 0; t < T; ++t)
            s[t] = layer_norm(s[t], W("norm_out.weight"), W("norm_out.bias"), eps);
    }
    return s;
}

// Keeps a pointer to the model, which must outlive the decoder. The LSTM state and pred start at
// zero, so joint can be called before any token has been predicted.
ReferenceDecoder::ReferenceDecoder(const ReferenceModel& model) : m(&model) {
    const size_t P = size_t(model.h.n_pred_dim);
    h.assign(size_t(model.h.n_pred_layers), std::vector<double>(P, 0.0));
    c = h;
    pred.assign(P, 0.0);
}

// Feeds one token through the LSTM layers and changes h, c and pred for good. Tokens must be given
// once each, in the order they are emitted.
void ReferenceDecoder::predict(int token) {
    const size_t P = size_t(m->h.n_pred_dim);
    const auto& embed = m->at("decoder.prediction.embed.weight");
    // The embedding row of the token: with P = 4, token 2 takes values 8 to 11. The token must be
    // a valid row, as nothing checks it here.
    std::vector<double> x(embed.begin() + long(size_t(token) * P),
                          embed.begin() + long(size_t(token + 1) * P));
    for (size_t l = 0; l < h.size(); ++l) {
        const std::string n = std::to_string(l);
        std::vector<double> gates =
            linear(m->at("decoder.prediction.dec_rnn.lstm.weight_ih_l" + n), x, 4 * P);
        const std::vector<double> hidden =
            linear(m->at("decoder.prediction.dec_rnn.lstm.weight_hh_l" + n), h[l], 4 * P);
        const auto& bias = m->at("decoder.prediction.dec_rnn.lstm.bias_h_l" + n);
        for (size_t i = 0; i < 4 * P; ++i) gates[i] += hidden[i] + bias[i];
        for (size_t i = 0; i < P; ++i) {
            // The 4 * P sums are split into input, forget, output and cell parts, in that order.
            // Another order in the weights would give wrong results without an error.
            const double in = sigmoid(gates[i]), forget = sigmoid(gates[P + i]);
            const double out = sigmoid(gates[2 * P + i]), cell = std::tanh(gates[3 * P + i]);
            // The cell state is updated first because the hidden state is computed from its new
            // value.
            c[l][i] = forget * c[l][i] + in * cell;
            h[l][i] = out * std::tanh(c[l][i]);
        }
        x = h[l];
    }
    // The projection is stored, so joint can be called for several encoder frames between two
    // tokens without repeating it.
    pred = linear(m->at("joint.pred.weight"), x, P);
    for (size_t i = 0; i < P; ++i) pred[i] += m->at("joint.pred.bias")[i];
}

// Returns raw scores without a softmax: n_vocab + 1 for the tokens, then n_tdt_durations for the
// durations. Callers have to take the maximum of each group separately. The decoder state is left
// unchanged.
std::vector<double> ReferenceDecoder::joint(const std::vector<double>& enc_frame) const {
    const size_t P = size_t(m->h.n_pred_dim);
    const size_t out = size_t(m->h.n_vocab + 1 + m->h.n_tdt_durations);
    std::vector<double> e = linear(m->at("joint.enc.weight"), enc_frame, P);
    for (size_t i = 0; i < P; ++i)
        e[i] = std::max(0.0, e[i] + m->at("joint.enc.bias")[i] + pred[i]);
    std::vector<double> logits = linear(m->at("joint.joint_net.2.weight"), e, out);
    for (size_t i = 0; i < out; ++i) logits[i] += m->at("joint.joint_net.2.bias")[i];
    return logits;
}

}  // namespace parakeet_testing
