// The steps of the neighbouring retrieval and structural modules that the
// semantic retrieval calls, behind one seam each. Each holds the module's
// own function once it is in the library; until then a stand-in that adds
// nothing: no topic scope, no topic rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <quorvane_storage/error.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/rows.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator::neighbours {

struct Counts {
    std::int64_t corpus_count = 0;
    bool notebook_empty = false;
};

std::optional<topic::TopicScope> answer_topic(const AskSettings& settings,
                                              const planner::AskPlan& plan,
                                              std::string_view question, std::string_view query,
                                              bool has_vector,
                                              const std::optional<std::string>& category);

quorvane_storage::StorageResult<topic::Rows> topic_rows(
    quorvane_storage::Connection& conn, const topic::TopicScope& scope,
    std::span<const float> vector, const std::array<float, 7>& calibration,
    std::span<const topic::EmbeddingRow> embedding_rows);

// Every plan but the semantic one, answered from the notebook.
AskResult<Retrieval> execute_plan(const AskSettings& settings, const planner::AskPlan& plan,
                                  std::string_view question, AskLanguage language,
                                  const std::optional<std::string>& category);

topic::TopicMembers members_of(const topic::Rows& rows);

// Entries in the category, or in the notebook without one.
quorvane_storage::StorageResult<Counts> corpus_counts(const AskSettings& settings,
                                                      quorvane_storage::Connection& conn,
                                                      const std::optional<std::string>& category);

}  // namespace quorvane_ask::orchestrator::neighbours
