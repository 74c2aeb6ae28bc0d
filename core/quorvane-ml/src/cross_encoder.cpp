/*
 * Scores passages against a question with an ONNX model. Opening loads the session first, then the
 * tokenizer, and returns the first failure. Scoring encodes all the question-passage pairs up
 * front, runs them through the session in groups and keeps one float per row, so the scores stay
 * in passage order. A failure in any group ends the call without partial scores.
 */
#include "quorvane_ml/cross_encoder.hpp"

#include <algorithm>
#include <cmath>

#include "quorvane_ml/sentence_embedders.hpp"

namespace quorvane_ml {

using quorvane_support::fail;

MlResult<MmarcoReranker> MmarcoReranker::open(const std::string& model_path, const std::string& tokenizer_path) {
    return open_with_threads(model_path, tokenizer_path, 1);
}

MlResult<MmarcoReranker> MmarcoReranker::open_with_threads(const std::string& model_path,
                                                           const std::string& tokenizer_path,
                                                           std::size_t threads) {
    auto session = OnnxSession::open_with_threads(model_path, text_model_inputs(), threads);
    if (!session) return fail(std::move(session).error());
    auto tokenizer = XlmrTokenizer::from_file(tokenizer_path);
    if (!tokenizer) return fail(std::move(tokenizer).error());
    return MmarcoReranker(std::move(*session), std::move(*tokenizer));
}

MlResult<std::vector<float>> MmarcoReranker::scores_with_batch_size(std::string_view question,
                                                                    const std::vector<std::string>& passages,
                                                                    std::size_t batch) const {
    if (passages.empty()) return std::vector<float>{};
    std::vector<Encoding> pairs;
    pairs.reserve(passages.size());
    for (const std::string& passage : passages) {
        auto enc = tokenizer_.encode_pair_padded(question, passage, pair_length);
        if (!enc) return fail(std::move(enc).error());
        pairs.push_back(std::move(*enc));
    }

    // A batch of 0 is raised to 1, since a step of zero would keep the loop from advancing. Five
    // pairs with a batch of 2 run as groups of 2, 2 and 1 rows.
    const std::size_t group = std::max<std::size_t>(batch, 1);
    std::vector<float> scores;
    scores.reserve(pairs.size());
    for (std::size_t first = 0; first < pairs.size(); first += group) {
        const std::size_t rows = std::min(group, pairs.size() - first);
        SessionInput ids{"input_ids", {}};
        SessionInput mask{"attention_mask", {}};
        ids.values.reserve(rows * pair_length);
        mask.values.reserve(rows * pair_length);
        for (std::size_t r = first; r < first + rows; ++r) {
            ids.values.insert(ids.values.end(), pairs[r].input_ids.begin(), pairs[r].input_ids.end());
            mask.values.insert(mask.values.end(), pairs[r].attention_mask.begin(), pairs[r].attention_mask.end());
        }
        auto out = session_.run({ids, mask}, rows, pair_length);
        if (!out) return fail(std::move(out).error());
        const std::size_t n = out->values.size();
        // The output must divide evenly among the rows, and the first value of each row is its
        // score: 8 values for 4 rows give a stride of 2, so elements 0, 2, 4 and 6 are taken.
        if (n < rows || n % rows != 0) return fail(MlError::no_output());
        const std::size_t stride = n / rows;
        for (std::size_t i = 0; i < rows; ++i) scores.push_back(out->values[i * stride]);
    }
    // One NaN or infinity fails the whole call, as a NaN has no place in an ordering of scores.
    for (float s : scores) {
        if (!std::isfinite(s)) return fail(MlError::non_finite_score());
    }
    return scores;
}

}  // namespace quorvane_ml
