// Deterministic stand-ins for the two models, so that ranking logic is tested
// without model files: an embedder hashing character trigrams of words into
// 384 L2-normalised dimensions, and a reranker scoring the share of question
// words a passage holds on [-10, 10].
#pragma once

#include <cmath>
#include <optional>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_ml/reranker.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/rerank/guards.hpp"

namespace quorvane_ask::testing {

inline std::vector<float> trigram_vector(std::string_view text) {
    std::vector<float> v(384, 0.0f);
    for (const auto& word : rerank::guards::tokens(text)) {
        const std::string padded = " " + word + " ";
        for (std::size_t i = 0; i + 3 <= padded.size(); ++i)
            v[std::hash<std::string_view>{}(std::string_view(padded).substr(i, 3)) % v.size()] += 1.0f;
    }
    float norm = 0.0f;
    for (float x : v) norm += x * x;
    if (norm > 0.0f)
        for (float& x : v) x /= std::sqrt(norm);
    return v;
}

// Speaks for the multilingual embedder: its version and calibration.
class TrigramEmbedder final : public quorvane_ml::Embedder {
public:
    std::string model_version() const override { return "e5-small-multi-1"; }
    std::size_t dimension() const override { return 384; }
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view text, bool) const override {
        auto v = trigram_vector(text);
        for (float x : v)
            if (x != 0.0f) return v;
        return std::vector<float>{};
    }
    std::array<float, 7> calibration() const override { return {0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f}; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return true; }
};

class OverlapReranker final : public quorvane_ml::Reranker {
public:
    bool failing = false;
    std::optional<float> every;  // when set, every score is this value

    quorvane_ml::MlResult<std::vector<float>> scores(std::string_view question,
                                                     const std::vector<std::string>& passages) const override {
        if (failing) return quorvane_support::fail(quorvane_ml::MlError::onnx("refused"));
        const auto asked = rerank::guards::tokens(question);
        const std::set<std::string> wanted(asked.begin(), asked.end());
        std::vector<float> out;
        for (const auto& passage : passages) {
            if (every) {
                out.push_back(*every);
                continue;
            }
            const auto held = rerank::guards::tokens(passage);
            const std::set<std::string> have(held.begin(), held.end());
            std::size_t shared = 0;
            for (const auto& w : wanted) shared += have.count(w);
            out.push_back(wanted.empty() ? -10.0f : 20.0f * static_cast<float>(shared) / wanted.size() - 10.0f);
        }
        return out;
    }
    std::array<float, 2> calibration() const override { return {-2.5f, -8.0f}; }
};

}  // namespace quorvane_ask::testing
