// The cross-encoder behind the `Reranker` interface. Every pair is encoded
// before the first run, so a tokenizer failure costs no inference, and a
// failure anywhere drops every score of the call. Shared between threads; runs are serialised by the
// session's lock.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ml/error.hpp"
#include "quorvane_ml/onnx_session.hpp"
#include "quorvane_ml/reranker.hpp"
#include "quorvane_ml/xlmr_tokenizer.hpp"

namespace quorvane_ml {

class MmarcoReranker final : public Reranker {
public:
    static constexpr std::size_t pair_length = 256;

    static MlResult<MmarcoReranker> open(const std::string& model_path, const std::string& tokenizer_path);
    static MlResult<MmarcoReranker> open_with_threads(const std::string& model_path,
                                                      const std::string& tokenizer_path,
                                                      std::size_t intra_op_threads);

    // Runs the pairs in groups of `batch` rows (0 counts as 1); the same
    // scores whatever the batch. Each row's score is its first value.
    MlResult<std::vector<float>> scores_with_batch_size(std::string_view question,
                                                        const std::vector<std::string>& passages,
                                                        std::size_t batch) const;

    MlResult<std::vector<float>> scores(std::string_view question,
                                        const std::vector<std::string>& passages) const override {
        return scores_with_batch_size(question, passages, 1);
    }
    std::array<float, 2> calibration() const override { return {-2.5f, -8.0f}; }

private:
    MmarcoReranker(OnnxSession session, XlmrTokenizer tokenizer)
        : session_(std::move(session)), tokenizer_(std::move(tokenizer)) {}
    OnnxSession session_;
    XlmrTokenizer tokenizer_;
};

}  // namespace quorvane_ml
