/*
 * Turns a pool of candidate notes into a final order and the count of leading notes that form the
 * confident band. rank_pool makes one document per note, has the reranker score them and passes
 * both to run_on_pool. That adds a recency boost, selects positions, folds near-duplicates when a
 * pair test is given, and may let a lexical rescue put other notes in front. Pool, documents and
 * scores are parallel, so position i means the same note in each; selection works on positions,
 * which become entries again at the end.
 */
#include "quorvane_ask/rerank/pool.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <quorvane_ml/reranker.hpp>
#include <unordered_set>

#include "planner/question_classes.hpp"
#include "quorvane_ask/rerank/guards.hpp"
#include "quorvane_ask/rerank/select.hpp"
#include "quorvane_ask/search/vector.hpp"
#include "rerank/names.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::pipeline {
namespace {

namespace select = rerank::select;
using quorvane_storage::domain::Uuid;

// Adds a Gaussian of the note's age to its score. With weight 0.4 and sigma 10 days, a note 10
// days old gains 0.4 * exp(-0.5), about 0.243, and one written now gains the full 0.4. `scores`
// must be as long as the pool, which run_on_pool checks first.
std::vector<float> boosted(const std::vector<Entry>& pool, std::vector<float> scores, const AskSettings& settings) {
    const float weight = settings.recency_weight;
    // Written as a negation so that a NaN weight also leaves the scores untouched.
    if (!(weight > 0.0f)) return scores;
    const double sigma = settings.recency_sigma_days;
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(settings.now.instant);
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const auto age = std::chrono::duration<double>(now - pool[i].createdAt).count();
        // A note dated after `now` counts as brand new. Unclamped, its negative age would be
        // squared below and lower the boost as if the note were old.
        const double days = std::max(0.0, age) / 86400.0;
        scores[i] += static_cast<float>(weight * std::exp(-(days * days) / (2.0 * sigma * sigma)));
    }
    return scores;
}

std::vector<Entry> entries_at(const std::vector<Entry>& pool, const std::vector<std::size_t>& positions) {
    std::vector<Entry> out;
    out.reserve(positions.size());
    for (std::size_t p : positions) out.push_back(pool[p]);
    return out;
}

// The rescued entries, then the others of `ordered` not among them.
std::vector<Entry> rescued_first(const std::vector<Entry>& rescued, const std::vector<Entry>& ordered) {
    std::vector<Entry> out = rescued;
    for (const auto& e : ordered)
        if (std::none_of(rescued.begin(), rescued.end(), [&](const Entry& r) { return r.id == e.id; }))
            out.push_back(e);
    return out;
}

// Gives one list per entry of `ordered`, at the same index. `groups` is keyed by pool position
// while `ordered` holds entries, so each entry is first found again in the pool by its id.
std::vector<std::vector<Entry>> histories_of(const std::vector<Entry>& pool, const std::vector<Entry>& ordered,
                                             const std::map<std::size_t, std::vector<std::size_t>>& groups) {
    std::unordered_set<Uuid> kept;
    for (const auto& e : ordered) kept.insert(e.id);
    std::vector<std::vector<Entry>> out(ordered.size());
    if (groups.empty()) return out;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto at = std::find_if(pool.begin(), pool.end(), [&](const Entry& e) { return e.id == ordered[i].id; });
        // An id missing from the pool yields pool.size(), which is no key of `groups`, so that
        // entry keeps an empty list.
        const auto group = groups.find(static_cast<std::size_t>(at - pool.begin()));
        if (group == groups.end()) continue;
        for (std::size_t p : group->second)
            if (kept.count(pool[p].id)) out[i].push_back(pool[p]);
    }
    return out;
}

}  // namespace

// The returned test holds the pool by reference: it must not outlive the pool, and its arguments
// are positions in that same pool.
select::PairTest near_duplicates(const std::vector<Entry>& pool, float threshold) {
    return [&pool, threshold](std::size_t i, std::size_t j) {
        const auto& a = pool[i];
        const auto& b = pool[j];
        // A note without an embedding cannot be compared, so it is never a duplicate of another.
        if (a.embedding.empty() || b.embedding.empty()) return false;
        // Closeness of the vectors alone is not enough; the two texts must share an anchor as
        // well. The text check runs only for pairs that reach the threshold.
        return search::vector::cosine(a.embedding, b.embedding) >= threshold &&
               rerank::guards::shares_anchor(a.text, b.text);
    };
}

// Selects, collapses, then checks the band against the question's words. There are three ways to
// end: a rescue over the whole pool, a rescue over the selected ordering, or the selection as it
// stands. `settled` marks that a rescue has already filled the outcome.
std::optional<Outcome> run_on_pool(const std::vector<Entry>& pool, const std::vector<std::string>& documents,
                                   const std::vector<float>& scores, const AskSettings& settings,
                                   const PoolQuestion& question, float floor) {
    const std::size_t n = pool.size();
    // Everything below indexes the three lists with one position, so a length mismatch yields no
    // outcome.
    if (n == 0 || documents.size() != n || scores.size() != n) return std::nullopt;
    Outcome out;
    out.pool = pool;
    // Selection sees the boosted scores, so recency can move a note across the band threshold as
    // well as up the order.
    out.scores = boosted(pool, scores, settings);
    const std::string_view q = question.question;
    const std::size_t cap = settings.confident_cap;
    // Lets every note pass when the question is unscoped or has no predicate, so the rescue can
    // use one test in both cases.
    auto in_scope = [&](const Entry& e) { return !question.scoped || !question.in_scope || question.in_scope(e); };

    auto selection = question.scoped
                         ? select::select_scoped_fused_indices(
                               n, out.scores, documents, q, cap, settings.band_margin, floor, settings.script_bonus,
                               [&](std::size_t p) { return in_scope(pool[p]); })
                         : select::select_fused_indices(n, out.scores, documents, q, cap, settings.band_margin, floor,
                                                        settings.script_bonus);

    std::map<std::size_t, std::vector<std::size_t>> groups;
    if (question.near_duplicate) {
        const auto* zone = rerank::zone_of(settings.now);
        std::vector<select::CollapseKey> keys;
        keys.reserve(n);
        for (const auto& e : pool) keys.push_back({e.text, rerank::local_day(zone, e.createdAt)});
        // Compares the notes' own texts, not the documents that were scored.
        const auto veto = [&](std::size_t a, std::size_t b) {
            return rerank::guards::names_different_things(pool[a].text, pool[b].text);
        };
        auto collapsed = select::collapse_near_duplicates_vetoed(selection, keys, *question.near_duplicate, veto);
        // absorbed[i] belongs to order[i]. The groups must be filled before the next statement
        // moves `order` away.
        for (std::size_t i = 0; i < collapsed.order.size(); ++i)
            if (!collapsed.absorbed[i].empty()) groups[collapsed.order[i]] = collapsed.absorbed[i];
        selection = {std::move(collapsed.order), collapsed.band};
    }

    const auto& ordering = selection.ordering;
    // lexical_rescue answers with indices into `texts`, so they are mapped back through
    // `positions` to reach the pool. Scope is tested after the rescue has chosen, so a note
    // dropped here is not replaced by another.
    auto rescue_over = [&](const std::vector<std::size_t>& positions) {
        std::vector<std::string> texts;
        for (std::size_t p : positions) texts.push_back(documents[p]);
        std::vector<Entry> rescued;
        for (std::size_t i : rerank::guards::lexical_rescue(q, texts, 2))
            if (in_scope(pool[positions[i]])) rescued.push_back(pool[positions[i]]);
        return rescued;
    };

    bool settled = false;
    std::size_t band = selection.band;
    if (band > 0) {
        std::vector<std::string> band_texts;
        for (std::size_t i = 0; i < band; ++i) band_texts.push_back(documents[ordering[i]]);
        // Setting the band to zero does not end the matter: it leads into the rescue over the
        // ordering further down, and the flag records why the band was lost.
        if (rerank::guards::confident_band_lacks_anchor(q, band_texts, question.language_of)) {
            band = 0;
            out.band_lacked_anchor = true;
        } else if (std::none_of(band_texts.begin(), band_texts.end(), [&](const std::string& t) {
                       return rerank::guards::shares_distinctive_word(q, t);
                   })) {
            // No document in the band shares a distinctive word with the question, so the search
            // for a rescue covers the whole pool, including notes the selection left out. If it
            // finds none, the band stands.
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) all[i] = i;
            auto rescued = rescue_over(all);
            if (!rescued.empty()) {
                out.ordered = rescued_first(rescued, entries_at(pool, ordering));
                // Notes from outside the ordering can lengthen the list. With a cap of 8, a full
                // ordering and 2 such notes make 10, and the last two are cut.
                if (out.ordered.size() > cap) out.ordered.erase(out.ordered.begin() + static_cast<std::ptrdiff_t>(cap), out.ordered.end());
                out.band = rescued.size();
                out.rescued = std::move(rescued);
                settled = true;
            }
        }
    }
    // Reached with no band from the start or after it was dropped above. The rescued notes already
    // belong to the ordering, so they only move forward and no cap is needed.
    if (!settled && band == 0) {
        auto rescued = rescue_over(ordering);
        if (!rescued.empty()) {
            out.ordered = rescued_first(rescued, entries_at(pool, ordering));
            out.band = rescued.size();
            out.rescued = std::move(rescued);
            settled = true;
        }
    }
    if (!settled) {
        out.ordered = entries_at(pool, ordering);
        out.band = band;
    }
    out.histories = histories_of(pool, out.ordered, groups);
    return out;
}

// Yields no outcome for an empty pool or when scoring fails, leaving the caller to carry on
// without a reranked result. `calibration` supplies the duplicate threshold, while the band floor
// comes from the reranker's own calibration.
std::optional<Outcome> rank_pool(const std::vector<Entry>& pool, std::string_view question,
                                 const std::array<float, 7>& calibration, const quorvane_ml::Reranker& reranker,
                                 const AskSettings& settings, std::optional<std::string_view> rerank_question,
                                 const std::function<std::string(const Entry&)>& document,
                                 const std::function<bool(const Entry&)>& in_scope, bool scoped,
                                 const std::function<AskLanguage(std::string_view)>& language_of) {
    std::vector<std::string> documents;
    documents.reserve(pool.size());
    for (const auto& e : pool) documents.push_back(document ? document(e) : e.text);
    if (pool.empty()) return std::nullopt;
    // The rewritten question, when given, replaces the original for scoring, for the fact-lookup
    // test and for the later word checks alike.
    const std::string_view q = rerank_question.value_or(question);
    auto scores = reranker.scores(q, documents);
    if (!scores || scores->size() != pool.size()) return std::nullopt;
    PoolQuestion asked{std::string(q), std::nullopt, in_scope, scoped, language_of};
    // Without a pair test run_on_pool skips collapsing, so similar notes stay separate for
    // questions that are not fact lookups and while `reembedding` is set. The test refers to
    // `pool`, which outlives the call below.
    if (planner::v2::fact_lookup_of(q, q) && !settings.reembedding)
        asked.near_duplicate = near_duplicates(pool, calibration[2]);
    return run_on_pool(pool, documents, *scores, settings, asked, reranker.calibration()[0]);
}

}  // namespace quorvane_ask::pipeline
