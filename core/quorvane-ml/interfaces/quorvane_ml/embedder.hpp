// The sentence-embedder interface: a text to a unit vector. The question
// pipeline uses it (notes as passages, questions as queries) and reads its
// calibration values as its similarity thresholds; the models behind it are
// in sentence_embedders.hpp, built only with the native inference prefix.
//
// An embedder may be shared between threads; every operation is const.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ml/error.hpp"

namespace quorvane_ml {

class Embedder {
public:
    virtual ~Embedder() = default;

    // Names the model and the format of its vectors.
    virtual std::string model_version() const = 0;
    virtual std::size_t dimension() const = 0;
    // `passage` false embeds a question, true a passage (a note). An empty
    // vector when the model gives all zeros.
    virtual MlResult<std::vector<float>> embed(std::string_view text, bool passage) const = 0;
    // Index 4 is the absolute floor and index 3 the highest threshold of the
    // relative cut-off; 5 and 6 the minimum similarity and the winning margin
    // of the category-scope choice.
    virtual std::array<float, 7> calibration() const = 0;
    virtual bool supports_category_scope() const = 0;
    // Whether the model understands Chinese, Japanese and Korean text.
    virtual bool reads_cjk() const = 0;
};

inline constexpr std::size_t embedding_dimension = 384;

}  // namespace quorvane_ml
