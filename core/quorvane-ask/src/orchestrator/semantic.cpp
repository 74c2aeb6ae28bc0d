#include "orchestrator/semantic.hpp"

#include <algorithm>
#include <quorvane_ml/embedder.hpp>

#include "intent/router/own_content.hpp"
#include "orchestrator/bands.hpp"
#include "orchestrator/query_vector.hpp"
#include "orchestrator/topic_collapse.hpp"
#include "orchestrator/unhonoured.hpp"
#include "planner/normalize.hpp"
#include "planner/open_loops.hpp"
#include "planner/question_classes.hpp"
#include "planner/retrieval_query.hpp"
#include "planner/unhonoured_scope.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/planner/category.hpp"
#include "quorvane_ask/warnings.hpp"
#include "scope_gate.hpp"
#include "topic/words.hpp"

namespace quorvane_ask::orchestrator {

namespace {

using quorvane_storage::domain::EntryKind;
using search::engine::FullTextQuery;

constexpr std::size_t kClosest = 4;

std::optional<EntryKind> entry_kind(std::optional<planner::category::KindFilter> kind) {
    if (!kind) return std::nullopt;
    return *kind == planner::category::KindFilter::Reminder ? EntryKind::Reminder : EntryKind::Todo;
}

std::optional<Uuid> parsed(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return Uuid::parse(*id);
}

// The query vector, embedded at most once per question.
struct QueryVector {
    std::vector<float> vector;
    bool tried = false;

    const std::vector<float>& of(const AskSettings& settings, std::string_view query) {
        if (!tried) vector = query_vector_of(settings, query);
        tried = true;
        return vector;
    }
};

}  // namespace

AskResult<SemanticRetrieval> ask_semantic(
    const AskSettings& settings, std::string_view question, const std::vector<ChatMessage>& history,
    AskLanguage language, const std::optional<std::string>& category,
    const std::optional<topic::TopicScope>& confirmed_topic_scope, bool topic_full_text) {
    std::string query = planner::retrieval_query(question, history);
    const auto kind = planner::category::kind_filter(question);

    std::optional<AskCategoryRef> named;
    if (category) {
        const auto it = std::find_if(settings.categories.begin(), settings.categories.end(),
                                     [&](const AskCategoryRef& c) { return c.id == *category; });
        if (it != settings.categories.end()) named = *it;
        query = planner::category::without_scope_words(query, kind, named);
    }

    const AskLanguage detected = localization::detect_question_with(question, std::nullopt);
    if (const auto terms = planner::v2::open_loop_terms(question, detected);
        terms && !terms->empty()) {
        for (const auto& term : *terms) query += " " + term;
    }

    QueryVector qv;
    std::optional<std::string> about;
    std::optional<Uuid> gate;
    if (!category) {
        about = planner::category::about_scope_match(planner::normalize::normalized(question),
                                                     settings.categories);
        if (history.empty() && !about && settings.embedder &&
            settings.embedder->supports_category_scope()) {
            const auto& vector = qv.of(settings, query);
            if (!vector.empty() && !settings.category_vectors.empty()) {
                gate = scope_gate::pick(
                    scope_gate::semantic_category_scope(vector, settings.category_vectors),
                    settings.embedder->calibration());
            }
        }
    }
    std::optional<std::string> scope_category = category;
    if (!scope_category) scope_category = about;
    if (!scope_category && gate) scope_category = gate->text();
    const bool wide = kind.has_value() || scope_category.has_value();
    const ScopeFilter filter{entry_kind(kind), scope_category};

    std::optional<std::string> own_question;
    if (!intent::router::own_content(question).empty()) own_question = std::string(question);

    const std::vector<float> vector = qv.of(settings, query);
    const bool words_only = vector.empty();

    const planner::AskPlan plan = planner::plan::Semantic{};
    auto [scope, topic_vector] = confirmed_topic(
        settings,
        topic::TopicScope::for_answer(settings, plan, question, query, !vector.empty(), category),
        confirmed_topic_scope);

    FullTextQuery full_text;
    if (topic_full_text) {
        const auto expression = topic::expression(query, detected);
        full_text.how = expression ? FullTextQuery::Expression{*expression}
                                   : decltype(full_text.how){FullTextQuery::Off{}};
    }
    std::optional<TopicQuery> topic_query;
    if (scope) topic_query = TopicQuery{*scope, topic_vector ? *topic_vector : vector};

    auto ranked = reranked_or_banded(
        settings, query, vector, own_question, wide,
        [filter](const Entry& e) { return filter.admits(e); }, category, topic_query, full_text);
    if (!ranked) return quorvane_support::fail(std::move(ranked).error());
    Bands bands = std::move(ranked).value();

    Retrieval r;
    r.unhonoured_scope = disclosed_scope(
        planner::v2::unhonoured_scope(question, settings.categories, scope_category.has_value()));
    if (bands.rows) r.members = bands.rows->members();

    const std::size_t pool_limit = settings.pool_size * (wide ? 2 : 1);
    if (topic_overflows_pool(planner::v2::fact_lookup_of(question, question), bands.pool_size,
                             pool_limit, bands.rows)) {
        auto cut = topic_recap(settings, *bands.rows, vector);
        if (!cut) return quorvane_support::fail(std::move(cut).error());
        r.topic_collapse = TopicCollapse{bands.rows->rows.size(), cut->size(), bands.confident};
        bands.entries = std::move(cut).value();
        bands.confident = bands.entries.size();
        bands.scores.clear();
        bands.groups.assign(bands.entries.size(), {});
    }

    r.query = query;
    r.entries = std::move(bands.entries);
    r.ids = std::move(bands.ids);
    r.scores = std::move(bands.scores);
    r.groups = std::move(bands.groups);
    r.category = parsed(category);
    r.about_category = parsed(about);
    r.gate_category = gate;
    r.own_question = std::move(own_question);
    r.topic = std::move(scope);
    r.plan = plan;
    r.confident = bands.confident;
    r.pool_size = bands.pool_size;
    r.corpus_count = bands.corpus_count;
    r.wide = wide;
    r.anchor_withdrawn = bands.anchor_withdrawn;
    r.reranked = bands.reranked;
    r.notebook_empty = bands.notebook_empty;
    r.kind_filter = filter.kind;
    r.language = language;
    r.route = 0;
    return SemanticRetrieval{std::move(r), vector, words_only};
}

AskResult<Reranked> retrieve_reranked(const AskSettings& settings, std::string_view query) {
    const auto vector = query_vector_of(settings, query);
    auto bands = reranked_or_banded(settings, query, vector, std::nullopt, false, nullptr,
                                    std::nullopt, std::nullopt, FullTextQuery{});
    if (!bands) return quorvane_support::fail(std::move(bands).error());
    return Reranked{std::move(bands->entries), bands->confident};
}

AskResult<std::vector<Entry>> closest_notes(const AskSettings& settings, std::string_view query,
                                            std::span<const float> query_vector) {
    const std::string version = settings.embedder ? settings.embedder->model_version() : "";
    auto ran = settings.lease->with_conn([&](quorvane_storage::Connection& conn) {
        search::engine::SearchEngine engine{version, FullTextQuery{}, conn, 200, nullptr};
        search::engine::RetrievalOptions options;
        options.fts_weight = settings.fts_weight;
        options.rrf_k = settings.rrf_k;
        options.cut = 0.0f;
        return engine.retrieve(query, query_vector, kClosest, options);
    });
    if (!ran) return quorvane_support::fail(AskError{LlmError::cancelled()});
    if (!*ran) {
        // A side list: the answer stands without it, but the fault is kept.
        warnings::warn(warnings::Warning::ClosestNotesFailed);
        return std::vector<Entry>{};
    }
    return std::move(*ran).value();
}

}  // namespace quorvane_ask::orchestrator
