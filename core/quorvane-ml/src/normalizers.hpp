// The normalisers a tokenizer.json may name, each a whole-text rewrite
// applied in file order: Precompiled (a sentencepiece charsmap), Replace (a
// literal or a regular expression), Strip, Lowercase, NFC, NFD, NFKC, NFKD.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane_ml::detail {

class Normalizer {
public:
    virtual ~Normalizer() = default;
    virtual std::string apply(std::string text) const = 0;
};

using NormalizerList = std::vector<std::unique_ptr<Normalizer>>;

// Appends what `node` names (a Sequence flattened, null for none); any other
// kind is refused by name.
quorvane_support::Result<void, std::string> read_normalizer(const nlohmann::json& node, NormalizerList& out,
                                                            int depth = 0);

}  // namespace quorvane_ml::detail
