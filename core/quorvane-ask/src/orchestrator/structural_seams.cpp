#include "orchestrator/structural_seams.hpp"

#include <quorvane_storage/query.hpp>

namespace quorvane_ask::orchestrator::seams {

std::vector<Entry> applying_excludes(const std::vector<std::string>& /*excludes*/,
                                     std::vector<Entry> entries,
                                     const std::map<std::string, std::string>& /*names*/) {
    return entries;
}

std::optional<topic::TopicScope> answer_scope(const AskSettings& /*settings*/,
                                              const planner::AskPlan& /*plan*/,
                                              std::string_view /*question*/,
                                              const std::optional<std::string>& /*category*/) {
    return std::nullopt;
}

std::pair<std::optional<topic::TopicScope>, std::optional<std::vector<float>>> confirmed_topic(
    const AskSettings& /*settings*/, std::optional<topic::TopicScope> fresh,
    const std::optional<topic::TopicScope>& confirmed) {
    if (!confirmed || !fresh) return {std::move(fresh), std::nullopt};
    return {confirmed, std::vector<float>{}};
}

quorvane_storage::StorageResult<topic::TopicMembers> topic_members(
    quorvane_storage::Connection& /*conn*/, const topic::TopicScope& /*scope*/,
    const std::vector<float>& /*question_vector*/, const AskSettings& /*settings*/) {
    return topic::TopicMembers{};
}

std::optional<std::string> topic_expression(std::string_view words, AskLanguage /*language*/) {
    return quorvane_storage::query::match_expression(words, true);
}

}  // namespace quorvane_ask::orchestrator::seams
