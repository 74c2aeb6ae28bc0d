// Our reader of the tokenizer.json kinds a sentencepiece unigram model
// (XLM-R and its kin) is saved with: normalisers (a Sequence of Precompiled,
// Replace, Strip, Lowercase and the four Unicode forms), pre-tokenisers (a
// Sequence of Metaspace and WhitespaceSplit) and the Unigram model. Any other
// kind is refused by name rather than guessed at. The file's truncation,
// padding, post-processor and decoder are not used: callers add the special
// tokens and fix the length themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "unigram.hpp"

namespace quorvane_ml::detail {

class Normalizer;
class PreTokenizer;

class TokenizerModel {
public:
    // `text` is the whole file. The error names what is wrong, without the path.
    static quorvane_support::Result<std::shared_ptr<const TokenizerModel>, std::string> parse(std::string_view text);

    // The model's ids of `text`, with no special tokens added.
    std::vector<std::int64_t> encode(std::string_view text) const;

    ~TokenizerModel();
    TokenizerModel(std::vector<std::unique_ptr<Normalizer>> normalizers,
                   std::vector<std::unique_ptr<PreTokenizer>> pre_tokenizers, Unigram model);

private:
    std::vector<std::unique_ptr<Normalizer>> normalizers_;
    std::vector<std::unique_ptr<PreTokenizer>> pre_tokenizers_;
    Unigram model_;
};

}  // namespace quorvane_ml::detail
