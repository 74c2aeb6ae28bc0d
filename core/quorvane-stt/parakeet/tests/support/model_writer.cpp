// Written from the file layout alone: the tensor list here is the test's own
// reading of it, so a fault in the engine's table shows up as a failed load.
#include "model_writer.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>

#include "ggml.h"

namespace parakeet_testing {

namespace {

// The first word of the file. Writer copies integers in host byte order, so a little-endian
// machine stores the bytes 6c 6d 67 67.
constexpr uint32_t kMagic = 0x67676d6c;

// How type_of picks a tensor's type: weight follows the file type, weight_pred does too unless its
// rows do not fill whole blocks, and the last two are fixed whatever the file type.
enum class Kind { weight, weight_pred, f32, i32 };

// One row of the layout table. The scope decides how many times for_each_tensor repeats the row,
// and extents computes the shape from the hyper-parameters, innermost dimension first.
struct TensorKind {
    const char* name;  // %d is the layer
    enum { model, encoder, lstm } scope;
    std::function<std::vector<int32_t>(const Hparams&)> extents;
    Kind kind;
};

// The row order is the order of tensors in the file and also the order of random draws, so moving
// or inserting a row changes the data of the tensors after it. The table is built once and shared
// by later calls. Rows that need cf capture it by copy, because the static table outlives this
// call's local variables.
const std::vector<TensorKind>& tensor_kinds() {
    using E = std::vector<int32_t>;
    // Input width of the projection after subsampling: channels times the mel bands that remain.
    // The defaults give 4 * (8 / 8) = 4 and the full-size model 256 * (128 / 8) = 4096. The
    // division is integral, so a remainder of bands is dropped.
    auto cf = [](const Hparams& h) {
        return h.n_subsampling_channels * (h.n_mels / h.subsampling_factor);
    };
    // clang-format off
    static const std::vector<TensorKind> kinds = {
        {"encoder.pre_encode.out.weight", TensorKind::model, [=](const Hparams& h) { return E{cf(h), h.n_audio_state}; }, Kind::weight},
        {"encoder.pre_encode.out.bias", TensorKind::model, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.pre_encode.conv.0.weight", TensorKind::model, [](const Hparams& h) { return E{3, 3, 1, h.n_subsampling_channels}; }, Kind::f32},
        {"encoder.pre_encode.conv.0.bias", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, 1}; }, Kind::f32},
        {"encoder.pre_encode.conv.2.weight", TensorKind::model, [](const Hparams& h) { return E{3, 3, 1, h.n_subsampling_channels}; }, Kind::f32},
        {"encoder.pre_encode.conv.2.bias", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, 1}; }, Kind::f32},
        {"encoder.pre_encode.conv.3.weight", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, h.n_subsampling_channels}; }, Kind::f32},
        {"encoder.pre_encode.conv.3.bias", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, 1}; }, Kind::f32},
        {"encoder.pre_encode.conv.5.weight", TensorKind::model, [](const Hparams& h) { return E{3, 3, 1, h.n_subsampling_channels}; }, Kind::f32},
        {"encoder.pre_encode.conv.5.bias", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, 1}; }, Kind::f32},
        {"encoder.pre_encode.conv.6.weight", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, h.n_subsampling_channels}; }, Kind::f32},
        {"encoder.pre_encode.conv.6.bias", TensorKind::model, [](const Hparams& h) { return E{1, 1, h.n_subsampling_channels, 1}; }, Kind::f32},
        {"encoder.layers.%d.norm_feed_forward1.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.norm_feed_forward1.bias", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.feed_forward1.linear1.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, 4 * h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.feed_forward1.linear2.weight", TensorKind::encoder, [](const Hparams& h) { return E{4 * h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.norm_conv.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.norm_conv.bias", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.conv.pointwise_conv1.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, 2 * h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.conv.depthwise_conv.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_conv_kernel, h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.conv.batch_norm.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.conv.batch_norm.bias", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.conv.batch_norm.running_mean", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.conv.batch_norm.running_var", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.conv.batch_norm.num_batches_tracked", TensorKind::encoder, [](const Hparams&) { return E{1}; }, Kind::i32},
        {"encoder.layers.%d.conv.pointwise_conv2.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.norm_self_att.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.norm_self_att.bias", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.self_attn.pos_bias_u", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state / h.n_audio_head, h.n_audio_head}; }, Kind::f32},
        {"encoder.layers.%d.self_attn.pos_bias_v", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state / h.n_audio_head, h.n_audio_head}; }, Kind::f32},
        {"encoder.layers.%d.self_attn.linear_q.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.self_attn.linear_k.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.self_attn.linear_v.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.self_attn.linear_out.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.self_attn.linear_pos.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.norm_feed_forward2.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.norm_feed_forward2.bias", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.feed_forward2.linear1.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state, 4 * h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.feed_forward2.linear2.weight", TensorKind::encoder, [](const Hparams& h) { return E{4 * h.n_audio_state, h.n_audio_state}; }, Kind::weight},
        {"encoder.layers.%d.norm_out.weight", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"encoder.layers.%d.norm_out.bias", TensorKind::encoder, [](const Hparams& h) { return E{h.n_audio_state}; }, Kind::f32},
        {"decoder.prediction.embed.weight", TensorKind::model, [](const Hparams& h) { return E{h.n_pred_dim, h.n_vocab + 1}; }, Kind::weight_pred},
        {"decoder.prediction.dec_rnn.lstm.weight_ih_l%d", TensorKind::lstm, [](const Hparams& h) { return E{h.n_pred_dim, 4 * h.n_pred_dim}; }, Kind::weight_pred},
        {"decoder.prediction.dec_rnn.lstm.weight_hh_l%d", TensorKind::lstm, [](const Hparams& h) { return E{h.n_pred_dim, 4 * h.n_pred_dim}; }, Kind::weight_pred},
        {"decoder.prediction.dec_rnn.lstm.bias_h_l%d", TensorKind::lstm, [](const Hparams& h) { return E{4 * h.n_pred_dim}; }, Kind::f32},
        {"joint.pred.weight", TensorKind::model, [](const Hparams& h) { return E{h.n_pred_dim, h.n_pred_dim}; }, Kind::weight_pred},
        {"joint.pred.bias", TensorKind::model, [](const Hparams& h) { return E{h.n_pred_dim}; }, Kind::f32},
        {"joint.enc.weight", TensorKind::model, [](const Hparams& h) { return E{h.n_audio_state, h.n_pred_dim}; }, Kind::weight},
        {"joint.enc.bias", TensorKind::model, [](const Hparams& h) { return E{h.n_pred_dim}; }, Kind::f32},
        {"joint.joint_net.2.weight", TensorKind::model, [](const Hparams& h) { return E{h.n_pred_dim, h.n_vocab + 1 + h.n_tdt_durations}; }, Kind::weight_pred},
        {"joint.joint_net.2.bias", TensorKind::model, [](const Hparams& h) { return E{h.n_vocab + 1 + h.n_tdt_durations}; }, Kind::f32},
    };
    // clang-format on
    return kinds;
}

// Resolves a table kind to a ggml type number for this file type. Kind::weight gets no check on
// its row length, so with ftype 7 the recipe has to choose an n_audio_state and a projection width
// that are multiples of the 32-element block.
int32_t type_of(Kind kind, const Hparams& h) {
    const int32_t w = weight_type_of(h.ftype);
    switch (kind) {
        case Kind::weight:
            return w;
        case Kind::weight_pred: {
            const int64_t block = ggml_blck_size(ggml_type(w));
            // Quantised rows must consist of whole blocks. Q8_0 has 32 elements per block, so the
            // default n_pred_dim of 8 falls back to F32, while 640 makes 20 blocks and stays Q8_0.
            // F32 and F16 have a block size of 1 and skip the test.
            return block > 1 && h.n_pred_dim % block != 0 ? GGML_TYPE_F32 : w;
        }
        case Kind::f32:
            return GGML_TYPE_F32;
        case Kind::i32:
            return GGML_TYPE_I32;
    }
    // Reached only with a value outside the enum; it gives every path a result.
    return GGML_TYPE_F32;
}

// Random data in the type's own layout. Q8_0 blocks are written directly
// (a small scale and random quants), which is quick for full-size files.
std::vector<uint8_t> random_data(int32_t type, int64_t elements, std::mt19937& rng) {
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    // Multiplies before dividing because a block's size covers all its elements: 640 elements of
    // Q8_0 take 640 * 34 / 32 = 680 bytes, where dividing 34 by 32 first would give 1 byte per
    // element.
    std::vector<uint8_t> data(size_t(elements) * ggml_type_size(ggml_type(type)) /
                              size_t(ggml_blck_size(ggml_type(type))));
    if (type == GGML_TYPE_F32) {
        for (int64_t i = 0; i < elements; ++i) {
            const float v = uniform(rng);
            std::memcpy(data.data() + 4 * i, &v, 4);
        }
    } else if (type == GGML_TYPE_F16) {
        for (int64_t i = 0; i < elements; ++i) {
            const ggml_fp16_t v = ggml_fp32_to_fp16(uniform(rng));
            std::memcpy(data.data() + 2 * i, &v, 2);
        }
    } else if (type == GGML_TYPE_Q8_0) {
        // Drawn as int because the standard distribution does not accept 8-bit types. Leaving out
        // -128 keeps the range symmetric about zero.
        std::uniform_int_distribution<int> quant(-127, 127);
        const size_t block = ggml_type_size(GGML_TYPE_Q8_0);
        for (size_t b = 0; b < data.size() / block; ++b) {
            // Each block starts with its half-precision scale, followed by 32 signed bytes. The
            // draw is shifted to the range 0 to 1, so the scale lies between about 0.004 and 0.008
            // and a decoded weight stays within roughly 127 * 0.008 = 1.02 of zero.
            const ggml_fp16_t d = ggml_fp32_to_fp16(0.004f + 0.004f * (uniform(rng) + 0.5f));
            std::memcpy(data.data() + b * block, &d, 2);
            for (size_t i = 2; i < block; ++i) data[b * block + i] = uint8_t(int8_t(quant(rng)));
        }
    } else {
        // Takes the low byte of one generator draw per byte. From the table this branch serves the
        // I32 counter, which may therefore hold any 32-bit value, negative ones included.
        for (uint8_t& byte : data) byte = uint8_t(rng());
    }
    return data;
}

// Names without %d pass through unchanged, since snprintf ignores surplus arguments. The buffer
// has room for the longest name in the table; a longer one would be cut at 127 characters.
std::string with_layer(const char* pattern, int layer) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, layer);
    return buffer;
}

// Calls `emit` with every tensor record of the model, in table order.
void for_each_tensor(const ModelRecipe& recipe, const std::function<void(TensorRecord&&)>& emit) {
    const Hparams& h = recipe.hparams;
    // One generator runs through the whole model, so a seed and a set of hyper-parameters
    // reproduce the same weights. A change to the type or size of one tensor shifts the draws for
    // those that follow.
    std::mt19937 rng(recipe.seed);
    for (const TensorKind& kind : tensor_kinds()) {
        // A layer count of zero emits no tensors for that scope, while model-wide tensors come out
        // once. All layers of one table row are emitted before the next row starts, so the file is
        // grouped by tensor kind and not by layer.
        const int layers = kind.scope == TensorKind::encoder ? h.n_audio_layer
                           : kind.scope == TensorKind::lstm  ? h.n_pred_layers
                                                             : 1;
        for (int layer = 0; layer < layers; ++layer) {
            TensorRecord record;
            record.name = with_layer(kind.name, layer);
            record.type = type_of(kind.kind, h);
            record.extents = kind.extents(h);
            int64_t elements = 1;
            for (int32_t e : record.extents) elements *= e;
            record.data = random_data(record.type, elements, rng);
            // The shift happens after the draw and uses no random numbers, so the other tensors
            // are identical with the flag on or off. Stepping by 4 bytes relies on running_var
            // being F32 in the table for every file type.
            if (recipe.positive_variances && record.name.ends_with("running_var")) {
                for (size_t i = 0; i + 4 <= record.data.size(); i += 4) {
                    float v = 0.0f;
                    std::memcpy(&v, record.data.data() + i, 4);
                    v += 1.0f;  // uniform on -0.5 to 0.5 before
                    std::memcpy(record.data.data() + i, &v, 4);
                }
            }
            emit(std::move(record));
        }
    }
}

// Builds all that precedes the tensors. Values given by the recipe are taken as they are, without
// a check against the hyper-parameters, so a test can produce a file whose parts disagree.
ModelFile front_matter(const ModelRecipe& recipe) {
    ModelFile file;
    const Hparams& h = recipe.hparams;
    file.hparams = h;
    file.filter_rows = h.n_mels;
    file.filter_bins = recipe.filter_bins.value_or(h.n_fft / 2 + 1);
    file.filters = recipe.filters.value_or(std::vector<float>{});
    if (!recipe.filters) {
        file.filters = mel_filter_bank(h.n_mels, h.n_fft);
        // Fits the computed bank to the bin count the recipe asked for, so that the data length
        // agrees with the two counts written before it. With 8 bands and 200 bins, the 8 * 257 =
        // 2056 values are cut to 1600; a larger count adds zeros at the end.
        file.filters.resize(size_t(file.filter_rows) * size_t(file.filter_bins), 0.0f);
    }
    file.window = recipe.window.value_or(symmetric_hann(std::min(400, h.n_fft)));
    if (recipe.durations) {
        file.durations = *recipe.durations;
    } else {
        // Five durations by default: 0, 1, 2, 3 and 4.
        for (int32_t i = 0; i < h.n_tdt_durations; ++i) file.durations.push_back(uint32_t(i));
    }
    if (recipe.pieces) {
        file.pieces = *recipe.pieces;
    } else {
        file.pieces.push_back("<unk>");
        // Starts at 1 because the unknown piece already takes index 0, which makes n_vocab pieces
        // in all. The letter after the last escape must not be a hex digit: p ends the escape,
        // while an a there would be read as part of it.
        for (int32_t i = 1; i < h.n_vocab; ++i)
            file.pieces.push_back("\xE2\x96\x81p" + std::to_string(i));
    }
    return file;
}

// Builds the file image in memory and, when given a list, notes where each labelled count lies.
// The list belongs to the caller and must outlive the writer.
class Writer {
public:
    explicit Writer(std::vector<Field>* fields) : fields_(fields) {}

    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    }
    void u32(uint32_t value, const std::string& label = {}) {
        // Has to run before the bytes are appended, so that the offset points at the first byte of
        // the value. The magic has no label and therefore gets no entry.
        if (fields_ != nullptr && !label.empty()) fields_->push_back({label, base + out.size()});
        bytes(&value, 4);
    }
    // The cast keeps the bit pattern, so -1 is stored as ff ff ff ff and tests can write negative
    // counts.
    void i32(int32_t value, const std::string& label = {}) { u32(uint32_t(value), label); }

    // Writes the dimension count, name length and type, then the extents, the name and the raw
    // data, with no padding between them. The data length is not stored: it follows from the type
    // and the extents, so a record whose data disagrees with these shifts every tensor after it.
    void tensor(const TensorRecord& t) {
        i32(int32_t(t.extents.size()), t.name + " n_dims");
        i32(int32_t(t.name.size()), t.name + " name length");
        i32(t.type, t.name + " type");
        for (size_t i = 0; i < t.extents.size(); ++i)
            i32(t.extents[i], t.name + " extent " + std::to_string(i));
        bytes(t.name.data(), t.name.size());
        bytes(t.data.data(), t.data.size());
    }

    std::vector<uint8_t> out;
    size_t base = 0;  // bytes already flushed elsewhere

private:
    std::vector<Field>* fields_;
};

void write_front_matter(Writer& w, const ModelFile& file) {
    const Hparams& h = file.hparams;
    w.u32(kMagic);
    // The array order is the order in the file, and the labels are the names under which tests
    // find the offsets. Reordering entries changes the format.
    const std::pair<const char*, int32_t> header[] = {
        {"n_vocab", h.n_vocab},
        {"n_audio_ctx", h.n_audio_ctx},
        {"n_audio_state", h.n_audio_state},
        {"n_audio_head", h.n_audio_head},
        {"n_audio_layer", h.n_audio_layer},
        {"n_mels", h.n_mels},
        {"ftype", h.ftype},
        {"n_fft", h.n_fft},
        {"subsampling_factor", h.subsampling_factor},
        {"n_subsampling_channels", h.n_subsampling_channels},
        {"n_conv_kernel", h.n_conv_kernel},
        {"n_pred_dim", h.n_pred_dim},
        {"n_pred_layers", h.n_pred_layers},
        {"n_tdt_durations", h.n_tdt_durations},
        {"n_max_tokens", h.n_max_tokens}};
    for (const auto& [label, value] : header) w.i32(value, label);
    w.i32(file.filter_rows, "filter rows");
    w.i32(file.filter_bins, "filter bins");
    // The filter values carry no length of their own; the rows and bins written just before give
    // it. The window, in contrast, is preceded by its own count.
    w.bytes(file.filters.data(), file.filters.size() * sizeof(float));
    w.i32(int32_t(file.window.size()), "window length");
    w.bytes(file.window.data(), file.window.size() * sizeof(float));
    // No count is written here. The matching number is n_tdt_durations in the header, so a recipe
    // list of another length moves everything behind it.
    w.bytes(file.durations.data(), file.durations.size() * sizeof(uint32_t));
    // Takes the length of the list and not n_vocab, so the two can differ in a test file.
    w.i32(int32_t(file.pieces.size()), "piece count");
    for (size_t i = 0; i < file.pieces.size(); ++i) {
        w.u32(uint32_t(file.pieces[i].size()), "piece " + std::to_string(i) + " length");
        w.bytes(file.pieces[i].data(), file.pieces[i].size());
    }
}

}  // namespace

// These values fit together: 1024 / 8 gives heads of 128, and both 1024 and 640 are multiples of
// 32, so the matrices keep the Q8_0 type of ftype 7. The joint's output has 8192 + 1 + 5 = 8198
// entries.
Hparams Hparams::standard() {
    Hparams h;
    h.n_vocab = 8192;
    h.n_audio_ctx = 5000;
    h.n_audio_state = 1024;
    h.n_audio_head = 8;
    h.n_audio_layer = 24;
    h.n_mels = 128;
    h.ftype = 7;
    h.n_fft = 512;
    h.subsampling_factor = 8;
    h.n_subsampling_channels = 256;
    h.n_conv_kernel = 9;
    h.n_pred_dim = 640;
    h.n_pred_layers = 2;
    h.n_tdt_durations = 5;
    h.n_max_tokens = 10;
    return h;
}

int32_t weight_type_of(int32_t ftype) {
    // Drops the thousands, so 1007 gives the same type as 7. Other values, negative ones included,
    // end up as F32.
    switch (ftype % 1000) {
        case 0:
            return GGML_TYPE_F32;
        case 1:
            return GGML_TYPE_F16;
        case 7:
            return GGML_TYPE_Q8_0;
        default:
            return GGML_TYPE_F32;
    }
}

// Divides by length - 1, so both ends are zero: length 3 gives 0, 1, 0. A single point would
// divide by zero and is set to 1, and a length of zero or less gives an empty window.
std::vector<float> symmetric_hann(int length) {
    std::vector<float> window(size_t(std::max(0, length)));
    for (int i = 0; i < length; ++i) {
        window[i] = length == 1
                        ? 1.0f
                        : float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (length - 1)));
    }
    return window;
}

std::vector<float> mel_filter_bank(int n_mels, int n_fft) {
    constexpr double sample_rate = 16000.0;
    // The scale is linear up to 1000 Hz and logarithmic above, where 27 mels multiply the
    // frequency by 6.4. Both pieces meet at 1000 / (200 / 3) = 15 mels, which is why mel_to_hz
    // switches at 15. At 8000 Hz the value is about 45.25.
    auto hz_to_mel = [](double hz) {
        const double linear = hz / (200.0 / 3.0);
        return hz < 1000.0 ? linear : 15.0 + std::log(hz / 1000.0) / (std::log(6.4) / 27.0);
    };
    auto mel_to_hz = [](double mel) {
        return mel < 15.0 ? mel * (200.0 / 3.0)
                          : 1000.0 * std::exp((mel - 15.0) * (std::log(6.4) / 27.0));
    };
    const int bins = n_fft / 2 + 1;
    const double top = hz_to_mel(sample_rate / 2);
    // Neighbouring triangles share edges, so n bands need n + 2 points, spaced evenly in mels. For
    // 8 bands the step is 45.25 / 9, about 5.03 mels, and the first triangle runs from 0 over 335
    // to 670 Hz.
    std::vector<double> edges(size_t(n_mels) + 2);
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = mel_to_hz(top * double(i) / double(n_mels + 1));
    std::vector<float> bank(size_t(n_mels) * size_t(bins), 0.0f);
    for (int m = 0; m < n_mels; ++m) {
        const double lo = edges[m], mid = edges[m + 1], hi = edges[m + 2];
        // A triangle of height 2 / (hi - lo) has area 1, so wide high bands do not outweigh narrow
        // low ones.
        const double norm = 2.0 / (hi - lo);
        for (int k = 0; k < bins; ++k) {
            const double f = k * sample_rate / n_fft;
            // The smaller of the rising and the falling slope is the triangle, and the clamp
            // removes the negative part outside it. Bins lie 16000 / 512 = 31.25 Hz apart for
            // n_fft 512.
            const double w = std::max(0.0, std::min((f - lo) / (mid - lo), (hi - f) / (hi - mid)));
            bank[size_t(m) * bins + k] = float(w * norm);
        }
    }
    return bank;
}

// Keeps the whole model in memory as separate parts, so a test can alter a count, a name or a
// tensor before passing it to serialise.
ModelFile generate(const ModelRecipe& recipe) {
    ModelFile file = front_matter(recipe);
    for_each_tensor(recipe, [&](TensorRecord&& t) { file.tensors.push_back(std::move(t)); });
    return file;
}

// Works from the ModelFile alone and checks nothing, so altered parts are written as they stand.
// Offsets are added to the end of `fields`; entries already there remain.
std::vector<uint8_t> serialise(const ModelFile& file, std::vector<Field>* fields) {
    Writer w(fields);
    write_front_matter(w, file);
    for (const TensorRecord& t : file.tensors) w.tensor(t);
    // A member of a local object is not moved implicitly on return, so without the explicit move
    // the whole image would be copied.
    return std::move(w.out);
}

// Produces the same bytes as serialise(generate(recipe)) but holds one tensor at a time; the
// largest of the full-size model takes about 5.6 MB. A false result can leave a partial file at
// the path.
bool write_model_file(const std::string& path, const ModelRecipe& recipe) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = true;
    Writer w(nullptr);
    write_front_matter(w, front_matter(recipe));
    auto flush = [&] {
        // After one failure the short circuit skips further writes, but the buffer is still
        // cleared, so memory use stays bounded. The writer's base can stay at 0 because this
        // writer records no fields.
        ok = ok && std::fwrite(w.out.data(), 1, w.out.size(), out) == w.out.size();
        w.out.clear();
    };
    flush();
    for_each_tensor(recipe, [&](TensorRecord&& t) {
        w.tensor(t);
        flush();
    });
    // Closing comes first in the expression so that it happens even after a failed write. Its
    // result counts too, because buffered data may fail to reach the disk only at this point.
    return std::fclose(out) == 0 && ok;
}

}  // namespace parakeet_testing
