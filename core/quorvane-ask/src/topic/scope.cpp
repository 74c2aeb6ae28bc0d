/*
 * Turns a planned question into the scope of a topic: its search terms, category, model version
 * and language. Only semantic plans and count aggregates yield a scope; other plans, and questions
 * without usable terms, yield none. For a semantic plan the category is first taken out of the
 * question, then the terms come from a read-all plan or, failing that, from the broad topic. A
 * count gets both its terms and its category from aggregate_scope.
 */
#include "quorvane_ask/topic/scope.hpp"

#include <algorithm>
#include <quorvane_ml/embedder.hpp>
#include <set>

#include "planner/aggregate.hpp"
#include "planner/normalize.hpp"
#include "planner/question_classes.hpp"
#include "planner/topic_terms.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/readall/recognition.hpp"
#include "rerank/zone.hpp"
#include "topic/words.hpp"

namespace quorvane_ask::topic {
namespace {

namespace normalize = planner::normalize;
namespace v2 = planner::v2;

calendar::ZonedDateTime zoned(const ZonedNow& now) {
    return {std::chrono::time_point_cast<calendar::Instant::duration>(now.instant),
            rerank::zone_of(now)};
}

date::weekday week_start(const AskSettings& settings) {
    // c_encoding numbers the days from 0 for Sunday, the numbering this constructor reads.
    return date::weekday{settings.week_start.c_encoding()};
}

std::string joined(const std::vector<std::string>& terms) {
    std::string out;
    for (const auto& term : terms) out += (out.empty() ? "" : " ") + term;
    return out;
}

// The words of the filter's category's name, when the question does not
// already end by naming it.
std::set<std::string> category_words(const AskSettings& settings, const std::string& normalized,
                                     const std::string& topic_text,
                                     const std::string& category_id) {
    if (topic_text != normalized) return {};
    const auto category =
        std::find_if(settings.categories.begin(), settings.categories.end(),
                     [&](const AskCategoryRef& c) { return c.id == category_id; });
    // An id that is not among the settings' categories removes no words.
    if (category == settings.categories.end()) return {};
    return normalize::tokens(normalize::normalized_name(category->name));
}

std::optional<std::string> semantic_terms(const AskSettings& settings, std::string_view question,
                                          const std::optional<std::string>& category_filter) {
    // Without a filter the topic is read from the question as asked; with one, from its normalized
    // text after topic_without_category.
    std::string topic_text(question);
    std::set<std::string> words;
    if (category_filter) {
        const std::string n = normalize::normalized(question);
        topic_text = v2::topic_without_category(n, *category_filter, settings.categories);
        words = category_words(settings, n, topic_text, *category_filter);
    }
    std::string terms;
    // The order of attempts matters: a read-all plan wins outright, and only without one can a
    // fact lookup rule the topic out, before broad terms are tried.
    if (const auto plan = readall::plan::plan_asked(topic_text, question, zoned(settings.now),
                                                    week_start(settings))) {
        terms = joined(readall::plan::search_terms(plan->topic, topic_text, settings.vocabulary));
    } else {
        if (v2::fact_lookup_of(topic_text, question)) return std::nullopt;
        // Detected on the topic text, which may have lost its category, so it can differ from the
        // language for_answer stores, which comes from the whole question.
        const AskLanguage topic_language =
            localization::detect_question_with(topic_text, std::nullopt);
        auto broad = v2::broad_topic_terms_of(topic_text, question, topic_language);
        if (!broad) return std::nullopt;
        terms = std::move(*broad);
    }
    if (words.empty()) return terms;
    const auto pieces = planner::words::split(terms, ' ');
    // Terms that share no word with the category's name go back untouched, not split and joined
    // again.
    if (std::none_of(pieces.begin(), pieces.end(),
                     [&](std::string_view t) { return words.count(std::string(t)); })) {
        return terms;
    }
    std::vector<std::string> kept;
    for (const auto piece : pieces) {
        if (!words.count(std::string(piece))) kept.emplace_back(piece);
    }
    // With "work" as the category's word, the terms "work budget" become "budget", but "work"
    // alone leaves nothing to search, and the question gets no scope.
    if (kept.empty()) return std::nullopt;
    return joined(kept);
}

}  // namespace

std::optional<TopicScope> TopicScope::for_answer(
    const AskSettings& settings, const planner::AskPlan& plan, std::string_view question,
    std::string_view retrieval_query, bool has_query_vector,
    const std::optional<std::string>& category_filter) {
    const AskLanguage language = localization::detect_question_with(question, std::nullopt);
    TopicScope scope;
    if (std::holds_alternative<planner::plan::Semantic>(plan)) {
        auto terms = semantic_terms(settings, question, category_filter);
        if (!terms) return std::nullopt;
        scope.terms = std::move(*terms);
        scope.category_id = category_filter;
    } else if (const auto* aggregate = std::get_if<planner::plan::Aggregate>(&plan);
               aggregate && aggregate->measure == planner::AggregateMeasure::Count) {
        const auto counted = v2::aggregate_scope(question, aggregate->topic, settings.categories,
                                                 zoned(settings.now), week_start(settings));
        // Broad terms are preferred. The counted terms stand in for them only if they yield an
        // expression, since a scope without one would find no rows.
        if (auto broad = v2::broad_topic_terms_of(counted.terms, question, language)) {
            scope.terms = std::move(*broad);
        } else if (expression(counted.terms, language)) {
            scope.terms = counted.terms;
        } else {
            return std::nullopt;
        }
        // On this branch the category is the one aggregate_scope returned; category_filter is not
        // consulted.
        scope.category_id = counted.category;
    } else {
        return std::nullopt;
    }
    // Without an embedder the version stays empty.
    scope.model_version = settings.embedder ? settings.embedder->model_version() : std::string();
    // Set only when the query has a vector, and copied because the argument is just a view.
    if (has_query_vector) scope.rail_query = std::string(retrieval_query);
    scope.language = language;
    return scope;
}

}  // namespace quorvane_ask::topic
