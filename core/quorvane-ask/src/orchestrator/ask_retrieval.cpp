/*
 * Returns what an ask would retrieve, without writing an answer. ask_retrieval_with pins the
 * lease, routes the question and runs either the semantic search or the structural plan through
 * the two replaceable steps. A topic-done question over plain notes runs both: confident search
 * results win, otherwise the structural notes come back recast as unconfident ones. A stale pin at
 * the end cancels whatever was found.
 */
#include "quorvane_ask/orchestrator/ask_retrieval.hpp"

#include <algorithm>

#include "orchestrator/bounded_turns.hpp"
#include "orchestrator/retrieval_way.hpp"
#include "orchestrator/semantic.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/orchestrator/route.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"

namespace quorvane_ask::orchestrator {

namespace {

// True for an empty list, so the caller checks for entries first.
bool only_notes(const std::vector<Entry>& entries) {
    return std::all_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.kind == quorvane_storage::domain::EntryKind::Note;
    });
}

// The structural notes of a topic-done question shown as a search's
// possibly-related notes: none of them is confident.
Retrieval recast(Retrieval structural, const Retrieval& semantic, const std::string& topic) {
    // The entries stay structural while the question, topic, members, pool size and reranked flag
    // come from the search. Scores are cleared because none were computed for these entries as
    // search results.
    structural.plan = planner::plan::Semantic{};
    structural.route = 0;
    structural.query = topic;
    structural.confident = 0;
    structural.scores.clear();
    structural.own_question = semantic.own_question;
    structural.topic = semantic.topic;
    structural.members = semantic.members;
    structural.pool_size = semantic.pool_size;
    structural.reranked = semantic.reranked;
    return structural;
}

}  // namespace

// Built once on first use and shared by later calls; both steps are captureless and keep no state.
const RetrievalSteps& retrieval_steps() {
    static const RetrievalSteps steps{
        [](const AskSettings& settings, std::string_view question,
           const std::vector<ChatMessage>& history, AskLanguage language,
           const std::optional<std::string>& category,
           bool topic_full_text) -> AskResult<Retrieval> {
            auto found = ask_semantic(settings, question, history, language, category, std::nullopt,
                                      topic_full_text);
            if (!found) return quorvane_support::fail(std::move(found).error());
            return std::move(found->retrieval);
        },
        [](const AskSettings& settings, const planner::AskPlan& plan, std::string_view question,
           AskLanguage language, const std::optional<std::string>& category) {
            return execute_plan(settings, plan, question, language, category, {}, std::nullopt);
        }};
    return steps;
}

AskResult<Retrieval> ask_retrieval_with(const RetrievalSteps& steps, const AskSettings& given,
                                        std::string_view question,
                                        const std::vector<ChatMessage>& history) {
    const std::string_view bounded = bounded_question(question);
    const BoundedTurns turns(history);
    const GenerationPin pin = GenerationPin::of(*given.lease);
    Pinned pinned(*given.lease, pin);
    AskSettings settings = given;
    // The copy points at the local pinned lease, so the steps below read through the pin and the
    // caller's settings stay unchanged.
    settings.lease = &pinned;

    const Route routed = route(settings, question, history);
    auto result = [&]() -> AskResult<Retrieval> {
        if (std::holds_alternative<planner::plan::Semantic>(routed.plan)) {
            return steps.semantic(settings, bounded, turns.get(), routed.language,
                                  routed.category_filter, false);
        }
        auto executed =
            steps.execute(settings, routed.plan, bounded, routed.language, routed.category_filter);
        if (!executed) return executed;
        const auto* done = std::get_if<planner::plan::TopicDone>(&routed.plan);
        // The search is worth running only with a model and a non-empty, all-notes result;
        // otherwise the structural retrieval is final.
        if (!done || !settings.model || !settings.has_model || executed->entries.empty() ||
            !only_notes(executed->entries)) {
            return executed;
        }
        // The last argument asks for the topic's full text, which the plain semantic route above
        // leaves off. Unlike in the answering path, an error here is returned and does not fall
        // back to the structural notes.
        auto semantic = steps.semantic(settings, bounded, turns.get(), routed.language,
                                       routed.category_filter, true);
        if (!semantic) return semantic;
        // Entries alone are not enough: five entries with confident at 0 still lead to the recast
        // structural notes.
        if (!semantic->entries.empty() && semantic->confident > 0) return semantic;
        return recast(std::move(executed).value(), *semantic, done->topic);
    }();
    // Checked after the work, so a result or error from an outdated generation is replaced by a
    // cancellation.
    if (pin.stale()) return quorvane_support::fail(AskError{LlmError::cancelled()});
    return result;
}

AskResult<Retrieval> ask_retrieval(const AskSettings& settings, std::string_view question,
                                   const std::vector<ChatMessage>& history) {
    return ask_retrieval_with(retrieval_steps(), settings, question, history);
}

}  // namespace quorvane_ask::orchestrator
