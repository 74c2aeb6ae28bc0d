/*
 * Splits text into the vocabulary pieces with the highest total score. The constructor lays the
 * matchable pieces out as a byte trie in one flat array, and child follows one edge of it by
 * binary search. segment runs a forward pass over byte positions, recording the best way to reach
 * each, then walks back from the end to recover the ids. After construction the object is only
 * read.
 */
#include "unigram.hpp"

#include <algorithm>
#include <limits>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ml::detail {

Unigram::Unigram(std::vector<Piece> pieces, std::int64_t unk_id, const std::vector<std::int64_t>& unmatched)
    : unk_id_(unk_id) {
    std::vector<bool> skip(pieces.size(), false);
    for (std::int64_t id : unmatched) {
        // Ids outside the vocabulary are ignored.
        if (id >= 0 && static_cast<std::size_t>(id) < pieces.size()) skip[id] = true;
    }
    double lowest = std::numeric_limits<double>::infinity();
    scores_.reserve(pieces.size());
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        scores_.push_back(pieces[i].score);
        // Skipped pieces still count towards the lowest score, and their scores are stored so that
        // scores_ stays indexed by id.
        lowest = std::min(lowest, pieces[i].score);
        if (skip[i] || static_cast<std::int64_t>(i) == unk_id || pieces[i].text.empty()) continue;
        order.push_back(static_cast<std::uint32_t>(i));
    }
    // A lowest score of -12.5 makes an unknown character cost -22.5, so a spelled path is usually
    // preferred.
    unk_score_ = (pieces.empty() ? 0.0 : lowest) - 10.0;
    // Sorted by bytes, then id: of two equal pieces the first keeps the text.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return pieces[a].text < pieces[b].text;
    });

    // Breadth first, so that every node's children are allocated together:
    // each pending node covers the run of sorted pieces sharing its prefix.
    struct Pending {
        std::uint32_t node;
        std::size_t lo, hi, depth;
    };
    trie_.push_back(Node{});
    std::vector<Pending> queue{{0, 0, order.size(), 0}};
    for (std::size_t q = 0; q < queue.size(); ++q) {
        // Copied, not referenced: the push_back below may reallocate the queue.
        const Pending p = queue[q];
        std::size_t lo = p.lo;
        // A piece that ends at this depth sorts ahead of the longer ones sharing its prefix, so it
        // is found at the front of the run. Later duplicates are stepped over and keep their ids
        // unmatched.
        if (lo < p.hi && pieces[order[lo]].text.size() == p.depth) {
            trie_[p.node].id = order[lo];
            while (lo < p.hi && pieces[order[lo]].text.size() == p.depth) ++lo;
        }
        trie_[p.node].first = static_cast<std::uint32_t>(trie_.size());
        // One child per distinct next byte. For "a", "ab", "b" the root gets nodes 1 (a) and 2
        // (b), then node 1 gets node 3 (b).
        while (lo < p.hi) {
            const auto byte = static_cast<unsigned char>(pieces[order[lo]].text[p.depth]);
            std::size_t end = lo;
            while (end < p.hi && static_cast<unsigned char>(pieces[order[end]].text[p.depth]) == byte) ++end;
            Node n;
            n.byte = byte;
            trie_.push_back(n);
            ++trie_[p.node].children;
            queue.push_back({static_cast<std::uint32_t>(trie_.size() - 1), lo, end, p.depth + 1});
            lo = end;
        }
    }
}

// The binary search relies on std::string ordering chars as unsigned bytes, as this comparison
// does. Index 0 can mean "none" because the root is nobody's child.
std::uint32_t Unigram::child(std::uint32_t node, unsigned char byte) const {
    const Node& n = trie_[node];
    auto begin = trie_.begin() + n.first;
    auto end = begin + n.children;
    auto it = std::lower_bound(begin, end, byte, [](const Node& c, unsigned char b) { return c.byte < b; });
    return it != end && it->byte == byte ? static_cast<std::uint32_t>(it - trie_.begin()) : 0;
}

void Unigram::segment(std::string_view text, std::vector<std::int64_t>& out) const {
    if (text.empty()) return;
    const std::size_t n = text.size();
    struct Best {
        double score = -std::numeric_limits<double>::infinity();
        std::size_t from = 0;
        std::int64_t id = -1;
    };
    std::vector<Best> best(n + 1);
    best[0].score = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t char_len = std::max<std::size_t>(1, quorvane_support::utf8::decode(text, i).length);
        if (best[i].score != -std::numeric_limits<double>::infinity()) {
            bool single = false;
            std::uint32_t node = 0;
            for (std::size_t j = i; j < n; ++j) {
                node = child(node, static_cast<unsigned char>(text[j]));
                if (node == 0) break;
                const std::int64_t id = trie_[node].id;
                if (id < 0) continue;
                const std::size_t len = j + 1 - i;
                if (len == char_len) single = true;
                const double score = best[i].score + scores_[static_cast<std::size_t>(id)];
                // The strict comparison keeps the first path found on a tie, which is the one
                // whose last piece starts earliest.
                if (score > best[i + len].score) best[i + len] = Best{score, i, id};
            }
            // The unknown edge is offered whenever no piece is exactly this character, even if
            // longer pieces start with it. This keeps every character boundary reachable in
            // well-formed text. With only "ab" at -3, "ab" scores -3 against -26 for two unknowns,
            // while "ac" has only the unknown path and gives one fused id.
            if (!single) {
                const double score = best[i].score + unk_score_;
                if (score > best[i + char_len].score) best[i + char_len] = Best{score, i, unk_id_};
            }
        }
        i += char_len;
    }
    std::vector<std::int64_t> reversed;
    for (std::size_t at = n; at > 0; at = best[at].from) reversed.push_back(best[at].id);
    const std::size_t start = out.size();
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        // Looking no further back than start keeps an unknown left by an earlier call from
        // swallowing this one's.
        if (*it == unk_id_ && out.size() > start && out.back() == unk_id_) continue;
        out.push_back(*it);
    }
}

}  // namespace quorvane_ml::detail
