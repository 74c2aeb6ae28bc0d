#include "test_model.hpp"

#include <ggml.h>
#include <gguf.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane_llm::testing {

namespace {

struct GgufFree {
    void operator()(gguf_context* c) const { gguf_free(c); }
};
struct GgmlFree {
    void operator()(ggml_context* c) const { ggml_free(c); }
};

class Writer {
public:
    Writer(gguf_context* out, ggml_context* tensors, std::uint32_t seed)
        : out_(out), tensors_(tensors), random_(seed) {}

    // Values uniform in ±scale; a norm's weights are all one.
    void add(const std::string& name, std::vector<std::int64_t> ne, float scale,
             ggml_type type = GGML_TYPE_F32) {
        ggml_tensor* t = ne.size() == 1 ? ggml_new_tensor_1d(tensors_, type, ne[0])
                                        : ggml_new_tensor_2d(tensors_, type, ne[0], ne[1]);
        ggml_set_name(t, name.c_str());
        const std::int64_t n = ggml_nelements(t);
        std::vector<float> values(static_cast<std::size_t>(n));
        std::uniform_real_distribution<float> uniform(-scale, scale);
        for (float& v : values) v = scale == 0.0f ? 1.0f : uniform(random_);
        if (type == GGML_TYPE_F16) {
            ggml_fp32_to_fp16_row(values.data(), static_cast<ggml_fp16_t*>(t->data), n);
        } else {
            std::copy(values.begin(), values.end(), static_cast<float*>(t->data));
        }
        gguf_add_tensor(out_, t);
    }

private:
    gguf_context* out_;
    ggml_context* tensors_;
    std::mt19937 random_;
};

}  // namespace

std::filesystem::path qwen2_vocab() {
    return QUORVANE_LLM_VOCAB;
}

bool write_test_model(const std::filesystem::path& out, const ModelShape& shape) {
    gguf_init_params read{/*no_alloc=*/true, /*ctx=*/nullptr};
    std::unique_ptr<gguf_context, GgufFree> vocab(gguf_init_from_file(qwen2_vocab().c_str(), read));
    if (!vocab) return false;
    const std::int64_t tokens_key = gguf_find_key(vocab.get(), "tokenizer.ggml.tokens");
    if (tokens_key < 0) return false;
    const auto n_vocab = static_cast<std::int64_t>(gguf_get_arr_n(vocab.get(), tokens_key));

    std::unique_ptr<gguf_context, GgufFree> model(gguf_init_empty());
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
    const std::int64_t kv = e / shape.heads * shape.kv_heads;
    const std::int64_t ff = shape.feed_forward;
    const std::size_t bytes = static_cast<std::size_t>(
        n_vocab * e * 2 +
        shape.layers * (2 * e * e + 2 * e * kv + 3 * e * ff + 4 * e + 2 * kv) * 4 + e * 4);
    ggml_init_params alloc{
        bytes + static_cast<std::size_t>(16 + 10 * shape.layers) * ggml_tensor_overhead() * 2,
        nullptr, false};
    std::unique_ptr<ggml_context, GgmlFree> tensors(ggml_init(alloc));
    if (!tensors) return false;

    Writer w(model.get(), tensors.get(), shape.seed);
    const float s = 0.5f;
    // The embedding doubles as the output projection: qwen2 ties the two
    // when the file has no "output.weight".
    w.add("token_embd.weight", {e, n_vocab}, s, GGML_TYPE_F16);
    w.add("output_norm.weight", {e}, 0.0f);
    for (int i = 0; i < shape.layers; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".";
        w.add(b + "attn_norm.weight", {e}, 0.0f);
        w.add(b + "attn_q.weight", {e, e}, s);
        w.add(b + "attn_q.bias", {e}, s);
        w.add(b + "attn_k.weight", {e, kv}, s);
        w.add(b + "attn_k.bias", {kv}, s);
        w.add(b + "attn_v.weight", {e, kv}, s);
        w.add(b + "attn_v.bias", {kv}, s);
        w.add(b + "attn_output.weight", {e, e}, s);
        w.add(b + "ffn_norm.weight", {e}, 0.0f);
        w.add(b + "ffn_gate.weight", {e, ff}, s);
        w.add(b + "ffn_up.weight", {e, ff}, s);
        w.add(b + "ffn_down.weight", {ff, e}, s);
    }

    std::filesystem::path tmp = out;
    tmp += ".tmp." + std::to_string(::getpid());
    if (!gguf_write_to_file(model.get(), tmp.c_str(), false)) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}

const std::filesystem::path& test_model() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p = QUORVANE_LLM_TEST_MODEL;
        if (!std::filesystem::exists(p)) write_test_model(p);
        return p;
    }();
    return path;
}

}  // namespace quorvane_llm::testing
