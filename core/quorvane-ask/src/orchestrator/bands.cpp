/*
 * Finds the entries for a query and marks how many of them, counted from the front, are confident.
 * reranked_or_banded reads a wide pool and lets the reranker order it; without a reranker, or when
 * ranking yields no outcome, banded runs two searches with different cuts and joins them in
 * two_band. Both ways finish by reading topic rows and corpus counts on the same connection as the
 * search. Vectors needed for a topic are read once and shared by the search and the topic rows.
 */
#include "orchestrator/bands.hpp"

#include <algorithm>
#include <limits>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_ml/reranker.hpp>
#include <set>

#include "cancelled.hpp"
#include "orchestrator/phase_vectors.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"
#include "quorvane_ask/rerank/context.hpp"
#include "quorvane_ask/rerank/pool.hpp"
#include "quorvane_ask/rerank/widening.hpp"

namespace quorvane_ask::orchestrator {

namespace {

using search::engine::RetrievalOptions;
using search::engine::SearchEngine;

constexpr std::size_t kPerList = 200;

struct Model {
    std::string version;
    std::array<float, 7> calibration{};
};

// Without an embedder the default calibration stands in, so the cuts below always have values to
// use.
Model model_of(const AskSettings& settings) {
    if (!settings.embedder) return {"", topic::kDefaultCalibration};
    return {settings.embedder->model_version(), settings.embedder->calibration()};
}

// Options with a fixed cut. The reranked way starts from these too and then switches the cut to a
// relative one.
RetrievalOptions absolute(const AskSettings& settings, float cut) {
    RetrievalOptions o;
    o.fts_weight = settings.fts_weight;
    o.rrf_k = settings.rrf_k;
    o.cut = cut;
    return o;
}

AskError storage(quorvane_storage::StorageError error) {
    return AskError{std::move(error)};
}

// What one lease of either way read.
struct Read {
    std::vector<Entry> pool;
    Bands bands;  // the banded way's bands
};

// The rows a topic needs, read once so the search and the topic rows share them.
AskResult<std::optional<PhaseVectors>> phase_for(quorvane_storage::Connection& conn,
                                                 const Model& model,
                                                 const std::optional<TopicQuery>& topic,
                                                 std::span<const float> query_vector) {
    // Nothing is read without a topic, or when neither the topic nor the query has a vector to
    // compare. One of the two vectors is enough to make the read worthwhile.
    if (!topic || (topic->vector.empty() && query_vector.empty()))
        return std::optional<PhaseVectors>{};
    auto phase = PhaseVectors::read(conn, model.version);
    if (!phase) return quorvane_support::fail(std::move(phase).error());
    return std::optional<PhaseVectors>{std::move(phase).value()};
}

// The topic rows and the corpus counts, the last reads of either way.
AskResult<Bands> finish(Bands bands, const AskSettings& settings,
                        quorvane_storage::Connection& conn, const Model& model,
                        const std::optional<TopicQuery>& topic,
                        const std::optional<PhaseVectors>& phase,
                        const std::optional<std::string>& category) {
    if (topic) {
        static const search::vector::Table none;
        // Without phase vectors the topic rows are still read, just over an empty table; it is
        // static so that the reference stays valid.
        const auto& rows = phase ? phase->held() : none;
        auto read = topic::rows_over(conn, topic->scope, topic->vector, model.calibration, rows);
        if (!read) return quorvane_support::fail(storage(std::move(read).error()));
        bands.rows = std::move(read).value();
    }
    auto counts = corpus_counts(settings, conn, category);
    if (!counts) return quorvane_support::fail(storage(std::move(counts).error()));
    bands.corpus_count = counts->corpus_count;
    bands.notebook_empty = counts->notebook_empty;
    return bands;
}

AskResult<Bands> banded(const AskSettings& settings, std::string_view query,
                        std::span<const float> query_vector, bool wide,
                        const std::function<bool(const Entry&)>& filter,
                        const std::optional<std::string>& category,
                        const std::optional<TopicQuery>& topic,
                        const search::engine::FullTextQuery& full_text, const Model& model) {
    // Search, topic rows and counts happen inside one lease, so they describe the same
    // connection's state. An empty outer result means the lease was refused and becomes a
    // cancellation; errors from inside are passed on as they are.
    auto ran = settings.lease->with_conn([&](quorvane_storage::Connection& conn)
                                             -> AskResult<Bands> {
        auto phase = phase_for(conn, model, topic, query_vector);
        if (!phase) return quorvane_support::fail(std::move(phase).error());
        // The engine borrows the phase vectors by pointer, or gets null if none were read, so
        // phase must outlive it.
        SearchEngine engine{model.version, full_text, conn, kPerList, *phase ? &**phase : nullptr};
        auto bands =
            two_band(settings, engine, query, query_vector, wide, filter, model.calibration);
        if (!bands) return bands;
        return finish(std::move(bands).value(), settings, conn, model, topic, *phase, category);
    });
    if (!ran) return quorvane_support::fail(cancelled());
    return std::move(*ran);
}

Bands from_outcome(const AskSettings& settings, const pipeline::Outcome& outcome,
                   std::size_t pool_size) {
    Bands bands;
    // The entries may go beyond the ranked ones, as the list is extended from the pool towards
    // widen_target. Scores and groups are therefore looked up by id, one for each entry, to stay
    // parallel to the entries.
    bands.entries =
        widening::extend(outcome.ordered, outcome.pool, outcome.scores, settings.widen_target);
    for (const auto& entry : bands.entries) {
        // Minus infinity marks an entry with no score of its own and sorts below any real one.
        float score = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < outcome.pool.size() && i < outcome.scores.size(); ++i) {
            if (outcome.pool[i].id == entry.id) {
                score = outcome.scores[i];
                break;
            }
        }
        bands.scores.push_back(score);
        // An entry that was not among the ranked ones, or has no history, gets an empty group so
        // that the positions still match.
        std::vector<Entry> group;
        for (std::size_t i = 0; i < outcome.ordered.size() && i < outcome.histories.size(); ++i) {
            if (outcome.ordered[i].id == entry.id) {
                group = outcome.histories[i];
                break;
            }
        }
        bands.groups.push_back(std::move(group));
    }
    // The band is clamped before indexing: a band of 7 over 5 ranked entries gives 5 ids. The
    // confident count is clamped once more to the entries actually returned.
    const std::size_t band = std::min(outcome.band, outcome.ordered.size());
    for (std::size_t i = 0; i < band; ++i) bands.ids.push_back(outcome.ordered[i].id);
    bands.confident = std::min(band, bands.entries.size());
    bands.pool_size = pool_size;
    bands.anchor_withdrawn = outcome.band_lacked_anchor;
    bands.reranked = true;
    return bands;
}

}  // namespace

// An unset condition lets everything through, and set ones must both hold. An entry without a
// category never passes a category condition.
bool ScopeFilter::admits(const Entry& entry) const {
    if (kind && entry.kind != *kind) return false;
    if (category_id && (!entry.categoryID || entry.categoryID->text() != *category_id))
        return false;
    return true;
}

// Joins a first, confident band and a second band searched with its own cut and limit. With wide
// set, entries failing the filter are moved behind the passing ones and lose their confidence.
// Example: first A, B, C with B failing, second B, D, gives A, C, B, D with 2 confident; a
// widen_target of 3 then drops D.
AskResult<Bands> two_band(const AskSettings& settings, SearchEngine& engine, std::string_view query,
                          std::span<const float> query_vector, bool wide,
                          const std::function<bool(const Entry&)>& filter,
                          const std::array<float, 7>& calibration) {
    auto first = engine.retrieve(query, query_vector, settings.first_band_limit,
                                 absolute(settings, calibration[2]));
    if (!first) return quorvane_support::fail(std::move(first).error());
    auto second = engine.retrieve(query, query_vector, settings.second_band_limit,
                                  absolute(settings, calibration[3]));
    if (!second) return quorvane_support::fail(std::move(second).error());
    // The ids are collected before the entries are moved out of the first band, as they cannot be
    // relied on afterwards.
    std::set<Uuid> in_first;
    for (const auto& e : *first) in_first.insert(e.id);

    std::vector<Entry> list;
    std::size_t confident = first->size();
    if (wide) {
        std::vector<Entry> failing;
        // Both groups keep their search order. Without a filter nothing fails and the whole first
        // band stays confident.
        for (auto& e : *first) (filter && !filter(e) ? failing : list).push_back(std::move(e));
        confident = list.size();
        list.insert(list.end(), std::make_move_iterator(failing.begin()),
                    std::make_move_iterator(failing.end()));
    } else {
        list = std::move(first).value();
    }
    for (auto& e : *second) {
        if (!in_first.count(e.id)) list.push_back(std::move(e));
    }
    // Trimming cuts from the end, so second-band entries go first; confident is clamped below in
    // case the cut reaches into the first band.
    if (list.size() > settings.widen_target)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(settings.widen_target), list.end());

    Bands bands;
    bands.confident = std::min(confident, list.size());
    // This way has no histories, but one empty group per entry keeps groups parallel to entries.
    bands.groups.assign(list.size(), {});
    bands.pool_size = list.size();
    bands.entries = std::move(list);
    return bands;
}

AskResult<Bands> reranked_or_banded(const AskSettings& settings, std::string_view query,
                                    std::span<const float> query_vector,
                                    const std::optional<std::string>& own_question, bool wide,
                                    const std::function<bool(const Entry&)>& filter,
                                    const std::optional<std::string>& category,
                                    const std::optional<TopicQuery>& topic,
                                    const search::engine::FullTextQuery& full_text) {
    const Model model = model_of(settings);
    if (!settings.reranker)
        return banded(settings, query, query_vector, wide, filter, category, topic, full_text,
                      model);

    // The pool is read under the lease and ranked after the lease is given back, so the connection
    // is not held while the reranker works.
    auto ran = settings.lease->with_conn([&](quorvane_storage::Connection& conn)
                                             -> AskResult<Read> {
        auto phase = phase_for(conn, model, topic, query_vector);
        if (!phase) return quorvane_support::fail(std::move(phase).error());
        SearchEngine engine{model.version, full_text, conn, kPerList, *phase ? &**phase : nullptr};
        RetrievalOptions options = absolute(settings, model.calibration[3]);
        // The cut becomes relative, with a margin and with calibration slot 4 as its floor,
        // because the reranker will judge the pool and a broader one is wanted here.
        options.relative_cut = true;
        options.relative_margin = settings.vector_margin;
        options.cut_floor = model.calibration[4];
        options.keep_other_script = true;
        // A wide question doubles the pool: a pool_size of 40 reads up to 80.
        const std::size_t limit = settings.pool_size * (wide ? 2 : 1);
        auto pool = engine.retrieve(query, query_vector, limit, options);
        if (!pool) return quorvane_support::fail(std::move(pool).error());
        // Started from empty bands just to collect the topic rows and counts; they are copied onto
        // the ranked bands at the end.
        auto rest = finish(Bands{}, settings, conn, model, topic, *phase, category);
        if (!rest) return quorvane_support::fail(std::move(rest).error());
        return Read{std::move(pool).value(), std::move(rest).value()};
    });
    // Outer failure first, inner second: a refused lease is a cancellation, while a search or
    // storage error keeps its own identity.
    if (!ran) return quorvane_support::fail(cancelled());
    if (!*ran) return quorvane_support::fail(std::move(*ran).error());
    Read read = std::move(*ran).value();

    // The document callback captures names and abouts by reference, so both must stay in scope
    // until ranking is done.
    const auto names = category_names(settings.categories);
    const auto abouts = category_abouts(settings.categories);
    const auto document = [&](const Entry& e) {
        return rerank::context::document(e, names, abouts, settings.now);
    };
    const auto language_of =
        settings.detect_language
            ? settings.detect_language
            : std::function<AskLanguage(std::string_view)>(localization::detect);
    // A view into the caller's own_question, which lives through the ranking below.
    const std::optional<std::string_view> rerank_question =
        own_question ? std::optional<std::string_view>(*own_question) : std::nullopt;
    const auto outcome =
        pipeline::rank_pool(read.pool, query, model.calibration, *settings.reranker, settings,
                            rerank_question, document, filter, wide, language_of);
    // No outcome from the reranker is not an error: the banded way starts over with a lease of its
    // own, and the pool, rows and counts read above are dropped.
    if (!outcome)
        return banded(settings, query, query_vector, wide, filter, category, topic, full_text,
                      model);

    Bands bands = from_outcome(settings, *outcome, read.pool.size());
    bands.rows = std::move(read.bands.rows);
    bands.corpus_count = read.bands.corpus_count;
    bands.notebook_empty = read.bands.notebook_empty;
    return bands;
}

}  // namespace quorvane_ask::orchestrator
