// The ranking core every retrieval of the semantic path shares: with a
// cross-encoder one pool is retrieved and reranked, otherwise (or when the
// cross-encoder gives nothing) two retrievals with fixed similarity cut-offs
// make a confident band and a possibly-related band.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/search/engine.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/scope.hpp"
#include "topic/rows.hpp"

namespace quorvane_ask::orchestrator {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// A question's scope as a predicate: an entry kind and a category, each
// admitting everything when unset; a set category fails an entry without one.
struct ScopeFilter {
    std::optional<quorvane_storage::domain::EntryKind> kind;
    std::optional<std::string> category_id;

    bool admits(const Entry& entry) const;
};

// The topic a retrieval also reads rows for, with the vector its rows are
// compared with (maybe empty).
struct TopicQuery {
    topic::TopicScope scope;
    std::vector<float> vector;
};

struct Bands {
    std::vector<Entry> entries;              // the confident band first
    std::vector<Uuid> ids;                   // of the confident band; empty when banded
    std::vector<float> scores;               // per entry; -inf when widened; empty when banded
    std::vector<std::vector<Entry>> groups;  // per entry
    std::optional<topic::Rows> rows;
    std::size_t confident = 0;
    std::size_t pool_size = 0;
    std::int64_t corpus_count = 0;
    bool anchor_withdrawn = false;
    bool reranked = false;
    bool notebook_empty = false;
};

// `category`: the caller's category id, for the corpus counts. Any failed
// notebook read is the result; a lease that does not run gives Llm Cancelled.
AskResult<Bands> reranked_or_banded(const AskSettings& settings, std::string_view query,
                                    std::span<const float> query_vector,
                                    const std::optional<std::string>& own_question, bool wide,
                                    const std::function<bool(const Entry&)>& filter,
                                    const std::optional<std::string>& category,
                                    const std::optional<TopicQuery>& topic,
                                    const search::engine::FullTextQuery& full_text);

// The banded way inside a lease: the first band (cut-off calibration[2]),
// then the second (calibration[3]) without the first's entries. A wide
// question keeps only in-scope entries in its confident band.
AskResult<Bands> two_band(const AskSettings& settings, search::engine::SearchEngine& engine,
                          std::string_view query, std::span<const float> query_vector, bool wide,
                          const std::function<bool(const Entry&)>& filter,
                          const std::array<float, 7>& calibration);

}  // namespace quorvane_ask::orchestrator
