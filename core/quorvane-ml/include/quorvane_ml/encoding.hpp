// What the tokenizers hand the text models: token ids and the attention
// mask, always of equal length. In a padded encoding the mask is 1 for every
// real token and 0 for every padding position.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvane_ml {

struct Encoding {
    std::vector<std::int64_t> input_ids;
    std::vector<std::int64_t> attention_mask;
};

}  // namespace quorvane_ml
