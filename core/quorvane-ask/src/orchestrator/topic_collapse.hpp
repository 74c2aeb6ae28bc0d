// Topic collapse: a topic with more notes than one retrieval pool holds is
// loaded whole and cut to a page — its pinned notes and ten newest first,
// then a diverse choice by maximal marginal relevance (reminders and to-dos
// before notes) when vectors exist, else the newest — shown oldest first.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <span>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/scope.hpp"
#include "topic/rows.hpp"

namespace quorvane_ask::orchestrator {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// Indices into a topic list ordered oldest first: every pinned entry in list
// order (never cut to the budget), then up to ten of the newest unpinned
// entries, newest first, while the budget leaves room.
struct TopicSeed {
    std::vector<std::size_t> indices;
    std::vector<bool> taken;  // one mark per entry
};

TopicSeed topic_seed(const std::vector<Entry>& entries, std::size_t budget);

// `entries` oldest first; the result is too.
std::vector<Entry> collapse_topic(const std::vector<Entry>& entries,
                                  const std::map<Uuid, std::vector<float>>& vectors,
                                  std::span<const float> query_vector, std::size_t budget,
                                  float lambda);

std::vector<Entry> topic_cut_without_vectors(const std::vector<Entry>& entries, std::size_t budget);

// A retrieval whose pool came back full while its topic holds more rows
// than the pool showed an arbitrary slice: the topic is recapped instead.
// Fact lookups keep their ranking: one note answers them.
bool topic_overflows_pool(bool fact_lookup, std::size_t pool_size, std::size_t pool_limit,
                          const std::optional<topic::Rows>& rows);

// The topic's notes loaded in one lease and cut to `page_size`, oldest first.
AskResult<std::vector<Entry>> topic_recap(const AskSettings& settings, const topic::Rows& rows,
                                          std::span<const float> query_vector);

struct ConfirmedTopic {
    std::optional<topic::TopicScope> scope;
    std::optional<std::vector<float>> vector;  // present, maybe empty, only for a confirmed topic
};

// A topic the user confirmed earlier replaces the fresh scope; its search
// text is embedded when it was scoped under the current embedder.
ConfirmedTopic confirmed_topic(const AskSettings& settings, std::optional<topic::TopicScope> fresh,
                               const std::optional<topic::TopicScope>& confirmed);

}  // namespace quorvane_ask::orchestrator
