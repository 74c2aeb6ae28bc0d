// The BERT-style tokenizer of the English embedder, over a plain vocabulary
// file (one token per line, the id being the 0-based line number).
//
// Built once and read-only afterwards: every operation is a pure function of
// its inputs and may run on several threads at once. Encoding never fails;
// material the vocabulary cannot spell becomes "[UNK]".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvane_ml/encoding.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_ml {

struct WordPieceError {
    std::string token;  // the first special token the vocabulary lacks

    // "vocabulary has no `[SEP]` entry — not a BERT uncased vocab"
    std::string display() const;
};

// The words of a text before the vocabulary is consulted: with lower-casing,
// full Unicode lower-casing, canonical decomposition and the combining
// diacritical marks U+0300–U+036F dropped; then white space separates words
// and each punctuation character is a word of its own.
std::vector<std::string> basic_tokens(bool lower_case, std::string_view text);

class WordPiece {
public:
    using Vocab = std::unordered_map<std::string, std::int64_t>;

    static constexpr std::size_t max_word_clusters = 100;

    // Later duplicates of a line win; lines end at "\n", with a "\r" before
    // it dropped; a final line feed starts no further line.
    static quorvane_support::Result<WordPiece, WordPieceError> from_vocab_text(std::string_view text,
                                                                               bool lower_case);
    static quorvane_support::Result<WordPiece, WordPieceError> create(Vocab vocab, bool lower_case);

    // The ids of one word, longest match first over its grapheme clusters;
    // one "[UNK]" for a word of more than 100 clusters or one that cannot be
    // spelled whole.
    std::vector<std::int64_t> word_pieces(std::string_view word) const;

    // "[CLS]", the pieces, "[SEP]": never more than `max_length` ids when
    // `max_length` ≥ 2; the mask all 1.
    Encoding encode(std::string_view text, std::size_t max_length) const;
    // Exactly `length` ids: cut, or padded with "[PAD]" and mask 0.
    Encoding encode_padded(std::string_view text, std::size_t length) const;

    std::int64_t unk_id() const { return unk_; }
    std::int64_t cls_id() const { return cls_; }
    std::int64_t sep_id() const { return sep_; }
    std::int64_t pad_id() const { return pad_; }
    bool lower_case() const { return lower_case_; }

private:
    WordPiece(Vocab vocab, bool lower_case, std::int64_t unk, std::int64_t cls, std::int64_t sep,
              std::int64_t pad)
        : vocab_(std::move(vocab)), lower_case_(lower_case), unk_(unk), cls_(cls), sep_(sep), pad_(pad) {}

    Vocab vocab_;
    bool lower_case_;
    std::int64_t unk_, cls_, sep_, pad_;
};

}  // namespace quorvane_ml
