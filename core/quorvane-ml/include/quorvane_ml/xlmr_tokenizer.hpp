// The XLM-R tokenizer of the multilingual embedder and the cross-encoder:
// a tokenizer.json file's normaliser, pre-tokeniser and unigram model, with
// XLM-R's fixed special ids around the result (0 begins a sequence, 2 ends a
// segment, 1 pads), whatever the file says of them.
//
// Read-only after opening; copies share the loaded model, and every
// operation may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ml/encoding.hpp"
#include "quorvane_ml/error.hpp"

namespace quorvane_ml {

namespace detail {
class TokenizerModel;
}

class XlmrTokenizer {
public:
    static constexpr std::int64_t bos_id = 0;
    static constexpr std::int64_t pad_id = 1;
    static constexpr std::int64_t eos_id = 2;

    // The file is read with the strict JSON reader; one that does not parse,
    // is not UTF-8 or uses a kind this reader does not know gives
    // `Tokenizer` "{path}: {what}".
    static MlResult<XlmrTokenizer> from_file(const std::string& path);
    // The same from the file's text; `name` stands for the path in messages.
    static MlResult<XlmrTokenizer> from_json(std::string_view text, const std::string& name);

    // The model's ids of the text, no special tokens added.
    MlResult<std::vector<std::int64_t>> inner_ids(std::string_view text) const;
    // 0, the inner ids, 2.
    MlResult<std::vector<std::int64_t>> encode(std::string_view text) const;
    // `encode` to exactly `length` ids: a cut keeps the first length − 1 and
    // the closing 2; shorter ones are padded with 1 (mask 0).
    MlResult<Encoding> encode_padded(std::string_view text, std::size_t length) const;
    // 0, first, 2, 2, second, 2: only the second text is shortened to fit,
    // the first only when it alone is too long.
    MlResult<Encoding> encode_pair_padded(std::string_view first, std::string_view second,
                                          std::size_t length) const;

private:
    explicit XlmrTokenizer(std::shared_ptr<const detail::TokenizerModel> model) : model_(std::move(model)) {}
    std::shared_ptr<const detail::TokenizerModel> model_;
};

}  // namespace quorvane_ml
