// The cross-encoder interface: a question and one candidate passage read
// together give a relevance score. The model behind it is in
// cross_encoder.hpp, built only with the native inference prefix.
//
// A reranker may be shared between threads; every operation is const.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ml/error.hpp"

namespace quorvane_ml {

class Reranker {
public:
    virtual ~Reranker() = default;

    // One score per passage, in passage order.
    virtual MlResult<std::vector<float>> scores(std::string_view question,
                                                const std::vector<std::string>& passages) const = 0;
    // The first is the lowest score a candidate may have to stay confident.
    virtual std::array<float, 2> calibration() const = 0;
};

}  // namespace quorvane_ml
