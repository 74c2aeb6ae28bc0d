// The services the structural execution takes from the topic scope, the
// topic confirmation and the exclusion filter, in the shapes its routes
// call them with.
#pragma once

#include <map>
#include <optional>
#include <quorvane_storage/error.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator::seams {

// The entries that survive the question's exclusions, in order.
std::vector<Entry> applying_excludes(const std::vector<std::string>& excludes,
                                     std::vector<Entry> entries,
                                     const std::map<std::string, std::string>& category_names);

// The answer's topic scope.
std::optional<topic::TopicScope> answer_scope(const AskSettings& settings,
                                              const planner::AskPlan& plan,
                                              std::string_view question,
                                              const std::optional<std::string>& category_filter);

// The scope a question is held to when the caller confirmed one earlier,
// and the topic vector when one was worked out.
std::pair<std::optional<topic::TopicScope>, std::optional<std::vector<float>>> confirmed_topic(
    const AskSettings& settings, std::optional<topic::TopicScope> fresh,
    const std::optional<topic::TopicScope>& confirmed);

quorvane_storage::StorageResult<topic::TopicMembers> topic_members(
    quorvane_storage::Connection& conn, const topic::TopicScope& scope,
    const std::vector<float>& question_vector, const AskSettings& settings);

// The full-text expression of topic words (any word may match), none when
// no word is usable.
std::optional<std::string> topic_expression(std::string_view words, AskLanguage language);

}  // namespace quorvane_ask::orchestrator::seams
