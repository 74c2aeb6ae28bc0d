/*
 * Finds the notes a semantic question is answered from and packs them, with their scope, topic and
 * ranking figures, into a Retrieval. ask_semantic fixes the query text first, since the vector,
 * the category gate, the topic and the full-text words are all derived from it. The bands that the
 * ranking returns may then be replaced by a topic recap, and only after that are they moved into
 * the result. Two smaller searches serve later steps: an unscoped ranking for a reworded query,
 * and a short list of nearest notes.
 */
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
    // Empty both before the first call and after an embedding that gave nothing; `tried` tells the
    // two apart, so a failed embedding is not attempted again.
    std::vector<float> vector;
    bool tried = false;

    // The query counts only on the first call; later calls return the stored vector whatever text
    // they pass. Use one QueryVector per query text. The returned reference points into this
    // object and lives no longer than it does.
    const std::vector<float>& of(const AskSettings& settings, std::string_view query) {
        if (!tried) vector = query_vector_of(settings, query);
        tried = true;
        return vector;
    }
};

// The words the notes are searched with: the question read with its
// history, without the words that named the category, with the terms an
// open-loop question stands for.
std::string semantic_query_of(const AskSettings& settings, std::string_view question,
                              const std::vector<ChatMessage>& history,
                              const std::optional<std::string>& category,
                              std::optional<planner::category::KindFilter> kind,
                              AskLanguage detected) {
    std::string query = planner::retrieval_query(question, history);
    if (category) {
        std::optional<AskCategoryRef> named;
        // An id that matches no known category leaves `named` empty; the scope words are then
        // removed by the kind alone.
        const auto it = std::find_if(settings.categories.begin(), settings.categories.end(),
                                     [&](const AskCategoryRef& c) { return c.id == *category; });
        if (it != settings.categories.end()) named = *it;
        query = planner::category::without_scope_words(query, kind, named);
    }
    // The terms are read from the raw question, not from the stripped query, and are appended
    // after the stripping so that it cannot remove them again.
    if (const auto terms = planner::v2::open_loop_terms(question, detected);
        terms && !terms->empty()) {
        for (const auto& term : *terms) query += " " + term;
    }
    return query;
}

// The category the question is held to: the caller's, else one the question
// names, else one the embedder's gate picks for a first question.
struct SemanticScopeChoice {
    std::optional<std::string> about;
    std::optional<Uuid> gate;
    std::optional<std::string> scope_category;
};

// The three sources are tried in falling order of certainty, and a later one is looked at only
// when the earlier ones gave nothing. A category found here does not change the query text, which
// is already built; only the caller's category had its words removed.
SemanticScopeChoice semantic_scope_choice(const AskSettings& settings, std::string_view question,
                                          const std::vector<ChatMessage>& history,
                                          const std::optional<std::string>& category,
                                          std::string_view query, QueryVector& qv) {
    SemanticScopeChoice choice;
    if (!category) {
        choice.about = planner::category::about_scope_match(
            planner::normalize::normalized(question), settings.categories);
        // The gate is a guess from similarity, so it is limited to a question without history,
        // whose text names no category, and to an embedder that supports it. A vector computed
        // here is reused by ask_semantic.
        if (history.empty() && !choice.about && settings.embedder &&
            settings.embedder->supports_category_scope()) {
            const auto& vector = qv.of(settings, query);
            if (!vector.empty() && !settings.category_vectors.empty()) {
                choice.gate = scope_gate::pick(
                    scope_gate::semantic_category_scope(vector, settings.category_vectors),
                    settings.embedder->calibration());
            }
        }
    }
    // `about` and `gate` stay set beside the merged value, so the retrieval can later report where
    // the scope came from.
    choice.scope_category = category;
    if (!choice.scope_category) choice.scope_category = choice.about;
    if (!choice.scope_category && choice.gate) choice.scope_category = choice.gate->text();
    return choice;
}

// Without topic_full_text the default FullTextQuery is returned unchanged. With it, the topic's
// words become the expression; when they yield none, full-text search is switched off rather than
// falling back to the query's words.
FullTextQuery semantic_full_text(bool topic_full_text, const std::string& query,
                                 AskLanguage detected) {
    FullTextQuery full_text;
    if (topic_full_text) {
        const auto expression = topic::expression(query, detected);
        full_text.how = expression ? FullTextQuery::Expression{*expression}
                                   : decltype(full_text.how){FullTextQuery::Off{}};
    }
    return full_text;
}

// A topic too large for the pool is answered from its recap: the bands
// give way to the recap's notes, all of them confident.
AskResult<void> collapse_overflowing_topic(const AskSettings& settings, std::string_view question,
                                           bool wide, const std::vector<float>& vector,
                                           Bands& bands, Retrieval& r) {
    // The limit doubles for a wide question: a pool size of 50 allows 50 notes, or 100 when a kind
    // or category scope applies.
    const std::size_t pool_limit = settings.pool_size * (wide ? 2 : 1);
    if (!topic_overflows_pool(planner::v2::fact_lookup_of(question, question), bands.pool_size,
                              pool_limit, bands.rows))
        return {};
    // From here on bands.rows is dereferenced, so the overflow test must hold only when rows are
    // present.
    auto cut = topic_recap(settings, *bands.rows, vector);
    if (!cut) return quorvane_support::fail(std::move(cut).error());
    // Recorded before the bands are overwritten, because it keeps the old confident count. A topic
    // of 130 rows cut to 40, with 12 confident before, is stored as 130, 40 and 12, and the
    // confident count then becomes 40.
    r.topic_collapse = TopicCollapse{bands.rows->rows.size(), cut->size(), bands.confident};
    bands.entries = std::move(cut).value();
    bands.confident = bands.entries.size();
    // Scores and groups are matched to notes by position. The old ones would describe other notes,
    // so the scores go and each recap note gets an empty group.
    bands.scores.clear();
    bands.groups.assign(bands.entries.size(), {});
    return {};
}

// Moves the bands' notes and figures into the retrieval.
void take_bands(Retrieval& r, Bands& bands) {
    // Leaves the bands' lists moved from, so anything that still reads or changes the bands has to
    // run before this.
    r.entries = std::move(bands.entries);
    r.ids = std::move(bands.ids);
    r.scores = std::move(bands.scores);
    r.groups = std::move(bands.groups);
    r.confident = bands.confident;
    r.pool_size = bands.pool_size;
    r.corpus_count = bands.corpus_count;
    r.anchor_withdrawn = bands.anchor_withdrawn;
    r.reranked = bands.reranked;
    r.notebook_empty = bands.notebook_empty;
}

}  // namespace

AskResult<SemanticRetrieval> ask_semantic(
    const AskSettings& settings, std::string_view question, const std::vector<ChatMessage>& history,
    AskLanguage language, const std::optional<std::string>& category,
    const std::optional<topic::TopicScope>& confirmed_topic_scope, bool topic_full_text) {
    const auto kind = planner::category::kind_filter(question);
    const AskLanguage detected = localization::detect_question_with(question, std::nullopt);
    std::string query = semantic_query_of(settings, question, history, category, kind, detected);

    QueryVector qv;
    SemanticScopeChoice choice =
        semantic_scope_choice(settings, question, history, category, query, qv);
    // A kind or a category, from whichever source, makes the search wide, since the filter will
    // discard part of the candidates.
    const bool wide = kind.has_value() || choice.scope_category.has_value();
    const ScopeFilter filter{entry_kind(kind), choice.scope_category};

    std::optional<std::string> own_question;
    if (!intent::router::own_content(question).empty()) own_question = std::string(question);

    const std::vector<float> vector = qv.of(settings, query);
    const bool words_only = vector.empty();

    const planner::AskPlan plan = planner::plan::Semantic{};
    auto [scope, topic_vector] = confirmed_topic(
        settings,
        topic::TopicScope::for_answer(settings, plan, question, query, !vector.empty(), category),
        confirmed_topic_scope);

    const FullTextQuery full_text = semantic_full_text(topic_full_text, query, detected);
    std::optional<TopicQuery> topic_query;
    // The topic's own vector is preferred; the query's vector stands in when confirmed_topic gave
    // none. The scope is copied here because the original is moved into the retrieval at the end.
    if (scope) topic_query = TopicQuery{*scope, topic_vector ? *topic_vector : vector};

    // The predicate carries the merged scope, including a category named in the question or picked
    // by the gate, while the separate category argument is the caller's alone. The lambda holds
    // its own copy of the filter.
    auto ranked = reranked_or_banded(
        settings, query, vector, own_question, wide,
        [filter](const Entry& e) { return filter.admits(e); }, category, topic_query, full_text);
    if (!ranked) return quorvane_support::fail(std::move(ranked).error());
    Bands bands = std::move(ranked).value();

    Retrieval r;
    r.unhonoured_scope = disclosed_scope(planner::v2::unhonoured_scope(
        question, settings.categories, choice.scope_category.has_value()));
    // Taken from the full rows, so the members still describe the whole topic when the recap below
    // shortens the entries.
    if (bands.rows) r.members = bands.rows->members();
    // Must come before take_bands, which moves out the very lists this step replaces.
    QV_TRY_VOID(collapse_overflowing_topic(settings, question, wide, vector, bands, r));

    r.query = query;
    take_bands(r, bands);
    r.category = parsed(category);
    r.about_category = parsed(choice.about);
    r.gate_category = choice.gate;
    r.own_question = std::move(own_question);
    r.topic = std::move(scope);
    r.plan = plan;
    r.wide = wide;
    r.kind_filter = filter.kind;
    r.language = language;
    r.route = 0;
    // The vector is handed back with the notes so that a later closest_notes call can search with
    // it instead of embedding again.
    return SemanticRetrieval{std::move(r), vector, words_only};
}

// Embeds on each call, because every rewording is a different text and the vector of the original
// question would rank for the wrong words.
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
    // Two results are nested here. The outer one fails when the lease does not run the search, and
    // that ends the question; the inner one is the search's own fault, and that costs only this
    // side list.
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
