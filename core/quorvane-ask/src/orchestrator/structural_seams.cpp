/*
 * Thin adapters between the structural routes and the topic and intent code: each one reshapes
 * arguments or results and leaves the decision to the function it calls. They hold no state, and
 * the connection they read through is the caller's.
 */
#include "orchestrator/structural_seams.hpp"

#include <quorvane_ml/embedder.hpp>

#include "intent/fallback.hpp"
#include "orchestrator/topic_collapse.hpp"
#include "topic/rows.hpp"
#include "topic/words.hpp"

namespace quorvane_ask::orchestrator::seams {

std::vector<Entry> applying_excludes(const std::vector<std::string>& excludes,
                                     std::vector<Entry> entries,
                                     const std::map<std::string, std::string>& category_names) {
    return intent::fallback::applying_excludes(excludes, entries, category_names);
}

// The false and the doubled question are what set a structural question apart; the category filter
// is passed on as given.
std::optional<topic::TopicScope> answer_scope(const AskSettings& settings,
                                              const planner::AskPlan& plan,
                                              std::string_view question,
                                              const std::optional<std::string>& category_filter) {
    // A structural question is not embedded: its own text is the query.
    return topic::TopicScope::for_answer(settings, plan, question, question, false,
                                         category_filter);
}

// Takes the fresh scope by value because it is moved on, and splits the chosen topic into a pair
// whose halves may each be empty.
std::pair<std::optional<topic::TopicScope>, std::optional<std::vector<float>>> confirmed_topic(
    const AskSettings& settings, std::optional<topic::TopicScope> fresh,
    const std::optional<topic::TopicScope>& confirmed) {
    // The qualifier is needed: unqualified lookup would find this wrapper, which has the same
    // name, before the enclosing namespace's function.
    ConfirmedTopic chosen = orchestrator::confirmed_topic(settings, std::move(fresh), confirmed);
    return {std::move(chosen.scope), std::move(chosen.vector)};
}

quorvane_storage::StorageResult<topic::TopicMembers> topic_members(
    quorvane_storage::Connection& conn, const topic::TopicScope& scope,
    const std::vector<float>& question_vector, const AskSettings& settings) {
    // Calibration belongs to the embedder in use; without one the default stands in, so members
    // can still be looked up.
    const topic::Calibration calibration =
        settings.embedder ? settings.embedder->calibration() : topic::kDefaultCalibration;
    return topic::members(conn, scope, question_vector, calibration);
}

std::optional<std::string> topic_expression(std::string_view words, AskLanguage language) {
    return topic::expression(words, language);
}

}  // namespace quorvane_ask::orchestrator::seams
