// The sentence embedders: a text to a 384-value unit vector, through a model
// that pools inside its own graph, behind the `Embedder` interface.
//
// An embedder may be shared between threads; every operation is const.
// Tokenizing happens outside the session's lock.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ml/embedder.hpp"
#include "quorvane_ml/error.hpp"
#include "quorvane_ml/onnx_session.hpp"
#include "quorvane_ml/word_piece.hpp"
#include "quorvane_ml/xlmr_tokenizer.hpp"

namespace quorvane_ml {

// The multilingual embedder: the role prefix ("query: ", "passage: ") and
// the text, XLM-R tokens padded to 256.
class E5Embedder final : public Embedder {
public:
    static constexpr std::size_t sequence_length = 256;

    static MlResult<E5Embedder> open(const std::string& model_path, const std::string& tokenizer_path);

    std::string model_version() const override { return "e5-small-multi-1"; }
    std::size_t dimension() const override { return embedding_dimension; }
    MlResult<std::vector<float>> embed(std::string_view text, bool passage) const override;
    std::array<float, 7> calibration() const override { return {0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f}; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return true; }

    const OnnxSession& session() const { return session_; }
    const XlmrTokenizer& tokenizer() const { return tokenizer_; }

private:
    E5Embedder(OnnxSession session, XlmrTokenizer tokenizer)
        : session_(std::move(session)), tokenizer_(std::move(tokenizer)) {}
    OnnxSession session_;
    XlmrTokenizer tokenizer_;
};

// The English embedder: lower-cased WordPiece tokens padded to 512; the role
// makes no difference.
class MiniLmEmbedder final : public Embedder {
public:
    static constexpr std::size_t sequence_length = 512;

    static MlResult<MiniLmEmbedder> open(const std::string& model_path, const std::string& vocab_path);
    static MlResult<MiniLmEmbedder> open_with_threads(const std::string& model_path, const std::string& vocab_path,
                                                      std::size_t intra_op_threads);

    std::string model_version() const override { return "minilm-l6-v2-1"; }
    std::size_t dimension() const override { return embedding_dimension; }
    MlResult<std::vector<float>> embed(std::string_view text, bool passage) const override;
    std::array<float, 7> calibration() const override { return {0.0f, 0.0f, 0.45f, 0.30f, 0.30f, 0.45f, 0.08f}; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return false; }

private:
    MiniLmEmbedder(OnnxSession session, WordPiece tokenizer)
        : session_(std::move(session)), tokenizer_(std::move(tokenizer)) {}
    OnnxSession session_;
    WordPiece tokenizer_;
};

// The names every text model of this library must declare, in this order.
const std::vector<std::string>& text_model_inputs();

}  // namespace quorvane_ml
