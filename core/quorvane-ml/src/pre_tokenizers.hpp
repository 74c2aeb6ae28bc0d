// The pre-tokenisers a tokenizer.json may name, each splitting the
// normalised text further: Metaspace (spaces become "▁", which may also
// open the text and start each piece) and WhitespaceSplit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane_ml::detail {

class PreTokenizer {
public:
    virtual ~PreTokenizer() = default;
    // Splits every piece of `pieces` further.
    virtual std::vector<std::string> apply(std::vector<std::string> pieces) const = 0;
};

using PreTokenizerList = std::vector<std::unique_ptr<PreTokenizer>>;

// Appends what `node` names (a Sequence flattened, null for none); any other
// kind is refused by name.
quorvane_support::Result<void, std::string> read_pre_tokenizer(const nlohmann::json& node, PreTokenizerList& out,
                                                               int depth = 0);

}  // namespace quorvane_ml::detail
