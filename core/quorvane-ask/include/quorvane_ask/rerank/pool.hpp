// The cross-encoder stage of a semantic question: the pool scored against
// the question with a recency boost, the confident band chosen, near
// duplicates grouped for fact lookups, and the band checked by the guards.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/rerank/collapse.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::pipeline {

using quorvane_storage::repository::Entry;

struct Outcome {
    std::vector<Entry> ordered;  // the band first
    std::vector<Entry> pool;
    std::vector<float> scores;  // per pool entry: cross-encoder plus recency
    std::vector<Entry> rescued;
    std::vector<std::vector<Entry>> histories;  // per `ordered` entry
    std::size_t band = 0;
    bool band_lacked_anchor = false;
};

// What comes with the question to one pool ranking.
struct PoolQuestion {
    std::string question;  // the text the cross-encoder and the guards read
    std::optional<rerank::select::PairTest> near_duplicate;  // none: no grouping
    std::function<bool(const Entry&)> in_scope;
    bool scoped = false;
    std::function<AskLanguage(std::string_view)> language_of;
};

// Two pool positions whose stored vectors are at least `threshold` alike and
// whose texts share an anchor. The pool is borrowed.
rerank::select::PairTest near_duplicates(const std::vector<Entry>& pool, float threshold);

// None for an empty pool or documents or scores of another count.
std::optional<Outcome> run_on_pool(const std::vector<Entry>& pool, const std::vector<std::string>& documents,
                                   const std::vector<float>& scores, const AskSettings& settings,
                                   const PoolQuestion& question, float floor);

// None for an empty pool or when the cross-encoder gives no usable scores.
std::optional<Outcome> rank_pool(const std::vector<Entry>& pool, std::string_view question,
                                 const std::array<float, 7>& calibration, const quorvane_ml::Reranker& reranker,
                                 const AskSettings& settings, std::optional<std::string_view> rerank_question,
                                 const std::function<std::string(const Entry&)>& document,
                                 const std::function<bool(const Entry&)>& in_scope, bool scoped,
                                 const std::function<AskLanguage(std::string_view)>& language_of);

}  // namespace quorvane_ask::pipeline
