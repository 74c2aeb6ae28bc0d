// The embedder of a pack whose model cannot be opened: every text gets no
// vector, so the question pipeline answers from keywords alone, while the
// version and thresholds stay the pack's own.
#pragma once

#include <quorvane_ml/embedder.hpp>

namespace quorvane::ask {

class KeywordOnly final : public quorvane_ml::Embedder {
public:
    explicit KeywordOnly(bool multilingual) : multilingual_(multilingual) {}

    std::string model_version() const override;
    std::size_t dimension() const override { return quorvane_ml::embedding_dimension; }
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view, bool) const override {
        return std::vector<float>{};
    }
    std::array<float, 7> calibration() const override;
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return true; }

private:
    bool multilingual_;
};

// The vector version of each pack's real embedder.
inline constexpr const char* kEnglishVersion = "minilm-l6-v2-1";
inline constexpr const char* kMultilingualVersion = "e5-small-multi-1";

}  // namespace quorvane::ask
