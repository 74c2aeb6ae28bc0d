/*
 * Turns text into unit-length embedding vectors by running a tokenizer and then an ONNX model that
 * does its own pooling. Each embedder's open loads both parts and hands back an error if either
 * fails; embed pads the text to a fixed length and passes it to pooled_unit_vector, which both
 * embedders share. An empty vector is a successful result meaning there was nothing to embed, so
 * callers must tell it apart from an error.
 */
#include "quorvane_ml/sentence_embedders.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ml {

using quorvane_support::fail;

namespace {

// The model pools; this only checks that it did and scales to unit length.
MlResult<std::vector<float>> pooled_unit_vector(const OnnxSession& session, const Encoding& enc) {
    // With no position marked 1 there is nothing to pool, so the model is not run.
    bool any = false;
    for (std::int64_t m : enc.attention_mask) any = any || m == 1;
    if (!any) return std::vector<float>{};
    const std::size_t length = enc.input_ids.size();
    auto out = session.run({{"input_ids", enc.input_ids}, {"attention_mask", enc.attention_mask}}, 1, length);
    if (!out) return fail(std::move(out).error());
    // Both tests are needed: token embeddings of shape [1, 8, 384] also end in 384, but their 3072
    // values give them away.
    if (out->shape.empty() || out->shape.back() != embedding_dimension ||
        out->values.size() != embedding_dimension) {
        return fail(MlError::onnx("expected a pooled [1, 384] output, got shape " + format_list(out->shape) +
                                  " with " + std::to_string(out->values.size()) +
                                  " elements \u2014 the export must pool, not emit token embeddings"));
    }
    float sum = 0.0f;
    for (float v : out->values) sum += v * v;
    // Written as a negated comparison so that a NaN sum is caught as well as zero; either gives
    // the empty vector instead of a division that would spread NaN.
    if (!(sum > 0.0f)) return std::vector<float>{};
    const float norm = std::sqrt(sum);
    std::vector<float> vector = std::move(out->values);
    for (float& v : vector) v /= norm;
    return vector;
}

}  // namespace

// These names must match the inputs that pooled_unit_vector feeds to run, since both open paths
// pass this list to the session.
const std::vector<std::string>& text_model_inputs() {
    static const std::vector<std::string> names{"input_ids", "attention_mask"};
    return names;
}

MlResult<E5Embedder> E5Embedder::open(const std::string& model_path, const std::string& tokenizer_path) {
    auto session = OnnxSession::open_with_threads(model_path, text_model_inputs(), 1);
    if (!session) return fail(std::move(session).error());
    auto tokenizer = XlmrTokenizer::from_file(tokenizer_path);
    if (!tokenizer) return fail(std::move(tokenizer).error());
    return E5Embedder(std::move(*session), std::move(*tokenizer));
}

MlResult<std::vector<float>> E5Embedder::embed(std::string_view text, bool passage) const {
    // The prefix is part of the tokenized text, so it uses up some of sequence_length and leaves
    // less room for long input.
    std::string prefixed = passage ? "passage: " : "query: ";
    prefixed.append(text);
    auto enc = tokenizer_.encode_padded(prefixed, sequence_length);
    if (!enc) return fail(std::move(enc).error());
    return pooled_unit_vector(session_, *enc);
}

MlResult<MiniLmEmbedder> MiniLmEmbedder::open(const std::string& model_path, const std::string& vocab_path) {
    return open_with_threads(model_path, vocab_path, 1);
}

MlResult<MiniLmEmbedder> MiniLmEmbedder::open_with_threads(const std::string& model_path,
                                                           const std::string& vocab_path, std::size_t threads) {
    // The vocabulary is read and checked before the session is opened, so a bad one is reported
    // without loading the model.
    std::ifstream in(vocab_path, std::ios::binary);
    if (!in) return fail(MlError::tokenizer(vocab_path + ": " + std::strerror(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gets past this test and is refused later, when the vocabulary turns out to
    // lack its special entries.
    if (in.bad()) return fail(MlError::tokenizer(vocab_path + ": the file cannot be read"));
    const std::string vocab = text.str();
    if (!quorvane_support::utf8::is_valid(vocab)) {
        return fail(MlError::tokenizer(vocab_path + ": the file is not UTF-8 text"));
    }
    auto tokenizer = WordPiece::from_vocab_text(vocab, true);
    if (!tokenizer) return fail(MlError::tokenizer(vocab_path + ": " + tokenizer.error().display()));
    auto session = OnnxSession::open_with_threads(model_path, text_model_inputs(), threads);
    if (!session) return fail(std::move(session).error());
    return MiniLmEmbedder(std::move(*session), std::move(*tokenizer));
}

// The passage flag is ignored: queries and passages are embedded alike here, with no prefix.
MlResult<std::vector<float>> MiniLmEmbedder::embed(std::string_view text, bool) const {
    return pooled_unit_vector(session_, tokenizer_.encode_padded(text, sequence_length));
}

}  // namespace quorvane_ml
