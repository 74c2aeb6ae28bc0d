#include "unigram.hpp"

#include <algorithm>
#include <limits>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ml::detail {

Unigram::Unigram(std::vector<Piece> pieces, std::int64_t unk_id, const std::vector<std::int64_t>& unmatched)
    : unk_id_(unk_id) {
    std::vector<bool> skip(pieces.size(), false);
    for (std::int64_t id : unmatched) {
        if (id >= 0 && static_cast<std::size_t>(id) < pieces.size()) skip[id] = true;
    }
    double lowest = std::numeric_limits<double>::infinity();
    scores_.reserve(pieces.size());
    ids_.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        scores_.push_back(pieces[i].score);
        lowest = std::min(lowest, pieces[i].score);
        if (skip[i] || static_cast<std::int64_t>(i) == unk_id || pieces[i].text.empty()) continue;
        longest_ = std::max(longest_, pieces[i].text.size());
        // The first of two equal pieces keeps the text.
        ids_.emplace(std::move(pieces[i].text), static_cast<std::int64_t>(i));
    }
    unk_score_ = (pieces.empty() ? 0.0 : lowest) - 10.0;
}

void Unigram::segment(std::string_view text, std::vector<std::int64_t>& out) const {
    if (text.empty()) return;
    const std::size_t n = text.size();
    struct Node {
        double score = -std::numeric_limits<double>::infinity();
        std::size_t from = 0;
        std::int64_t id = -1;
    };
    std::vector<Node> best(n + 1);
    best[0].score = 0;
    std::string key;
    for (std::size_t i = 0; i < n;) {
        const std::size_t char_len = std::max<std::size_t>(1, quorvane_support::utf8::decode(text, i).length);
        if (best[i].score != -std::numeric_limits<double>::infinity()) {
            bool single = false;
            const std::size_t limit = std::min(longest_, n - i);
            std::size_t len = 0;
            while (len < limit) {
                len += std::max<std::size_t>(1, quorvane_support::utf8::decode(text, i + len).length);
                if (len > limit) break;
                key.assign(text.substr(i, len));
                auto it = ids_.find(key);
                if (it == ids_.end()) continue;
                if (len == char_len) single = true;
                const double score = best[i].score + scores_[static_cast<std::size_t>(it->second)];
                if (score > best[i + len].score) best[i + len] = Node{score, i, it->second};
            }
            if (!single) {
                const double score = best[i].score + unk_score_;
                if (score > best[i + char_len].score) best[i + char_len] = Node{score, i, unk_id_};
            }
        }
        i += char_len;
    }
    std::vector<std::int64_t> reversed;
    for (std::size_t at = n; at > 0; at = best[at].from) reversed.push_back(best[at].id);
    const std::size_t start = out.size();
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        if (*it == unk_id_ && out.size() > start && out.back() == unk_id_) continue;
        out.push_back(*it);
    }
}

}  // namespace quorvane_ml::detail
