/*
 * Builds a small qwen2 model file by copying the metadata of a real vocabulary file and adding
 * generated tensors. The weights come from one seeded generator, so the order in which tensors are
 * drawn is part of the result. In the variant that ends at once, the first layer's attention is
 * made constant and the end token's embedding row is aligned with it. The finished file is cached
 * on disk and its path is kept for the life of the process.
 */
#include "test_model.hpp"

#include <ggml.h>
#include <gguf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane_llm::testing {

namespace {

// These deleters let unique_ptr release the C contexts on each early return.
struct GgufFree {
    void operator()(gguf_context* c) const { gguf_free(c); }
};
struct GgmlFree {
    void operator()(ggml_context* c) const { ggml_free(c); }
};

// Creates tensors in one ggml context and registers them with the file being built. The file
// context refers to the tensor data without copying it, so the ggml context must stay alive until
// the file is written. The generator is shared by the calls: adding, removing or reordering a
// random tensor changes the values drawn after it.
class Writer {
public:
    Writer(gguf_context* out, ggml_context* tensors, std::uint32_t seed)
        : out_(out), tensors_(tensors), random_(seed) {}

    std::vector<float> uniform(std::int64_t n, float scale) {
        std::uniform_real_distribution<float> pick(-scale, scale);
        std::vector<float> values(static_cast<std::size_t>(n));
        for (float& v : values) v = pick(random_);
        return values;
    }

    void add(const std::string& name, std::vector<std::int64_t> ne,
             const std::vector<float>& values, ggml_type type = GGML_TYPE_F32) {
        // The first extent is the length of a row, so {e, kv} means kv rows of e values, stored
        // row after row.
        ggml_tensor* t = ne.size() == 1 ? ggml_new_tensor_1d(tensors_, type, ne[0])
                                        : ggml_new_tensor_2d(tensors_, type, ne[0], ne[1]);
        ggml_set_name(t, name.c_str());
        // Values arrive as 32-bit floats. Half precision needs a conversion; the other branch
        // copies them unchanged and so suits only F32.
        if (type == GGML_TYPE_F16) {
            ggml_fp32_to_fp16_row(values.data(), static_cast<ggml_fp16_t*>(t->data),
                                  ggml_nelements(t));
        } else {
            std::copy(values.begin(), values.end(), static_cast<float*>(t->data));
        }
        gguf_add_tensor(out_, t);
    }
    // Values uniform in ±scale.
    void add_random(const std::string& name, std::vector<std::int64_t> ne, float scale) {
        add(name, ne, uniform(ne.size() == 1 ? ne[0] : ne[0] * ne[1], scale));
    }
    // A norm's weights: all one.
    void add_ones(const std::string& name, std::int64_t n) {
        add(name, {n}, std::vector<float>(static_cast<std::size_t>(n), 1.0f));
    }

private:
    gguf_context* out_;
    ggml_context* tensors_;
    std::mt19937 random_;
};

// The model's output before the final norm is dominated by the first
// layer's attention when its values are one large constant (zero weights, a
// large bias): softmax weights sum to one, so that layer adds Wo·bias at
// every position whatever the input. That sum, as ggml multiplies (ne0 is
// the input dimension), with the kv heads shared out to the query heads.
std::vector<float> constant_attention(const std::vector<float>& wo, const std::vector<float>& bias,
                                      std::int64_t embedding, int heads, int kv_heads) {
    const std::int64_t head = embedding / heads;
    std::vector<float> z(static_cast<std::size_t>(embedding));
    for (std::int64_t k = 0; k < embedding; ++k) {
        const std::int64_t h = k / head;
        // Finds which kv head feeds this query head, then keeps the offset within the head. With
        // embedding 32, 4 heads and 2 kv heads, a head has 8 values: k = 20 is head 2, offset 4,
        // and reads bias 1 * 8 + 4 = 12.
        z[static_cast<std::size_t>(k)] =
            bias[static_cast<std::size_t>(h / (heads / kv_heads) * head + k % head)];
    }
    std::vector<float> u(static_cast<std::size_t>(embedding), 0.0f);
    for (std::int64_t m = 0; m < embedding; ++m) {
        for (std::int64_t k = 0; k < embedding; ++k) {
            u[static_cast<std::size_t>(m)] +=
                wo[static_cast<std::size_t>(m * embedding + k)] * z[static_cast<std::size_t>(k)];
        }
    }
    return u;
}

}  // namespace

std::filesystem::path qwen2_vocab() {
    return QUORVANE_LLM_VOCAB;
}

bool write_test_model(const std::filesystem::path& out, const ModelShape& shape) {
    // Only the metadata is wanted, so no tensor data is loaded.
    gguf_init_params read{/*no_alloc=*/true, /*ctx=*/nullptr};
    std::unique_ptr<gguf_context, GgufFree> vocab(gguf_init_from_file(qwen2_vocab().c_str(), read));
    if (!vocab) return false;
    const std::int64_t tokens_key = gguf_find_key(vocab.get(), "tokenizer.ggml.tokens");
    if (tokens_key < 0) return false;
    const auto n_vocab = static_cast<std::int64_t>(gguf_get_arr_n(vocab.get(), tokens_key));

    std::unique_ptr<gguf_context, GgufFree> model(gguf_init_empty());
    // The copy comes first so that the model's own settings below replace any the vocabulary file
    // already has.
    gguf_set_kv(model.get(), vocab.get());
    gguf_set_val_u32(model.get(), "qwen2.context_length", 4096);
    gguf_set_val_u32(model.get(), "qwen2.embedding_length",
                     static_cast<std::uint32_t>(shape.embedding));
    gguf_set_val_u32(model.get(), "qwen2.block_count", static_cast<std::uint32_t>(shape.layers));
    gguf_set_val_u32(model.get(), "qwen2.feed_forward_length",
                     static_cast<std::uint32_t>(shape.feed_forward));
    gguf_set_val_u32(model.get(), "qwen2.attention.head_count",
                     static_cast<std::uint32_t>(shape.heads));
    gguf_set_val_u32(model.get(), "qwen2.attention.head_count_kv",
                     static_cast<std::uint32_t>(shape.kv_heads));

    const std::int64_t e = shape.embedding;
    // Width of the key and value projections: 32 / 4 * 2 = 16 in the default shape. The integer
    // division expects the heads to divide the embedding evenly.
    const std::int64_t kv = e / shape.heads * shape.kv_heads;
    const std::int64_t ff = shape.feed_forward;
    // A ggml context does not grow, so the room for the tensor data is worked out beforehand: two
    // bytes per value for the F16 embedding, four for the rest. One layer of the default shape
    // comes to 9376 floats, or 37504 bytes. A tensor added below must be counted here as well.
    const std::size_t bytes = static_cast<std::size_t>(
        n_vocab * e * 2 +
        shape.layers * (2 * e * e + 2 * e * kv + 3 * e * ff + 4 * e + 2 * kv) * 4 + e * 4);
    // Leaves room for the tensor headers too. Two layers make 26 tensors, and the formula reserves
    // (16 + 20) * 2 = 72 headers. The final false makes ggml allocate the data that the writer
    // fills in.
    ggml_init_params alloc{
        bytes + static_cast<std::size_t>(16 + 10 * shape.layers) * ggml_tensor_overhead() * 2,
        nullptr, false};
    std::unique_ptr<ggml_context, GgmlFree> tensors(ggml_init(alloc));
    if (!tensors) return false;

    Writer w(model.get(), tensors.get(), shape.seed);
    const float s = 0.5f;
    std::vector<float> pull;  // the first layer's constant output, when it ends at once
    w.add_ones("output_norm.weight", e);
    for (int i = 0; i < shape.layers; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".";
        const bool constant = shape.ends_at_once && i == 0;
        w.add_ones(b + "attn_norm.weight", e);
        w.add_random(b + "attn_q.weight", {e, e}, s);
        w.add_random(b + "attn_q.bias", {e}, s);
        w.add_random(b + "attn_k.weight", {e, kv}, s);
        w.add_random(b + "attn_k.bias", {kv}, s);
        // With zero weights the value projection returns its bias whatever the input. No numbers
        // are drawn for them, so from here on the random weights differ from those of the ordinary
        // model with the same seed.
        const std::vector<float> wv =
            constant ? std::vector<float>(static_cast<std::size_t>(e * kv), 0.0f)
                     : w.uniform(e * kv, s);
        // A bias range of 100 against 0.5 elsewhere lets this layer's output outweigh what the
        // other parts add.
        const std::vector<float> bv = w.uniform(kv, constant ? 100.0f : s);
        const std::vector<float> wo = w.uniform(e * e, s);
        w.add(b + "attn_v.weight", {e, kv}, wv);
        w.add(b + "attn_v.bias", {kv}, bv);
        w.add(b + "attn_output.weight", {e, e}, wo);
        if (constant) pull = constant_attention(wo, bv, e, shape.heads, shape.kv_heads);
        w.add_ones(b + "ffn_norm.weight", e);
        w.add_random(b + "ffn_gate.weight", {e, ff}, s);
        w.add_random(b + "ffn_up.weight", {e, ff}, s);
        w.add_random(b + "ffn_down.weight", {ff, e}, s);
    }
    // The embedding doubles as the output projection: qwen2 ties the two
    // when the file has no "output.weight". A model that ends at once gives
    // the end-of-text token (never in a prompt) a row along the constant
    // output, so it outscores every random row by far.
    std::vector<float> embedding = w.uniform(n_vocab * e, s);
    // Only the variant that ends at once has filled this vector; the ordinary model keeps its
    // random rows.
    if (!pull.empty()) {
        const std::int64_t eos_key = gguf_find_key(vocab.get(), "tokenizer.ggml.eos_token_id");
        if (eos_key < 0) return false;
        const std::int64_t eos = gguf_get_val_u32(vocab.get(), eos_key);
        float length = 0.0f;
        for (float v : pull) length += v * v;
        length = std::sqrt(length);
        for (std::int64_t k = 0; k < e; ++k) {
            // Scales the row to length 10 along the constant output. With 32 values in ±0.5 a
            // random row is at most 0.5 * sqrt(32), about 2.8, long, so along that direction its
            // score stays below a third of this one.
            embedding[static_cast<std::size_t>(eos * e + k)] =
                10.0f * pull[static_cast<std::size_t>(k)] / length;
        }
    }
    w.add("token_embd.weight", {e, n_vocab}, embedding, GGML_TYPE_F16);

    // The process id keeps test programs running in parallel from writing the same temporary. It
    // sits beside the target, so the rename stays within one file system.
    std::filesystem::path tmp = out;
    tmp += ".tmp." + std::to_string(::getpid());
    // The false asks for the tensor data as well as the metadata.
    if (!gguf_write_to_file(model.get(), tmp.c_str(), false)) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}

namespace {

std::filesystem::path shared_model(const char* stem, const ModelShape& shape) {
    std::filesystem::path p = QUORVANE_LLM_TEST_MODELS;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    p /= stem;
    // A file already there is used as it is, so a changed shape, seed or weight layout takes
    // effect only after the old file is deleted.
    if (!std::filesystem::exists(p)) write_test_model(p, shape);
    return p;
}

}  // namespace

const std::filesystem::path& test_model() {
    // A function-local static is initialised once even when several threads arrive together, so a
    // process looks for the file a single time.
    static const std::filesystem::path path = shared_model("qwen2-test.gguf", {});
    return path;
}

// Needs a file name of its own, because the cache checks only the name and not the shape behind
// it.
const std::filesystem::path& ending_test_model() {
    static const std::filesystem::path path = [] {
        ModelShape shape;
        shape.ends_at_once = true;
        return shared_model("qwen2-test-ends.gguf", shape);
    }();
    return path;
}

}  // namespace quorvane_llm::testing
