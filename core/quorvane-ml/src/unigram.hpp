// A unigram language-model vocabulary and its Viterbi segmentation: the
// split of a piece of text into vocabulary pieces whose scores sum highest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ml::detail {

class Unigram {
public:
    struct Piece {
        std::string text;
        double score;
    };

    // `pieces[i]` has id i. Pieces listed in `unmatched` (the special
    // tokens) keep their ids but are never produced from text. Scores are
    // finite and `unk_id` is in range: the reader checks both.
    Unigram(std::vector<Piece> pieces, std::int64_t unk_id, const std::vector<std::int64_t>& unmatched);

    // Appends the ids of `text` (well-formed UTF-8) to `out`. A character no
    // piece starts with becomes the unknown id at the lowest score less 10;
    // neighbouring unknowns fuse into one.
    void segment(std::string_view text, std::vector<std::int64_t>& out) const;

    std::size_t size() const { return scores_.size(); }

private:
    // A byte trie of the matchable pieces: each node's children lie side by
    // side, sorted by byte, so a walk along the text costs one binary search
    // a byte and stops where no piece continues.
    struct Node {
        std::int64_t id = -1;       // the piece ending here, if any
        std::uint32_t first = 0;    // index of the first child
        std::uint16_t children = 0;
        unsigned char byte = 0;     // the edge into this node
    };
    std::uint32_t child(std::uint32_t node, unsigned char byte) const;  // 0 when none

    std::vector<Node> trie_;
    std::vector<double> scores_;
    std::int64_t unk_id_;
    double unk_score_;
};

}  // namespace quorvane_ml::detail
