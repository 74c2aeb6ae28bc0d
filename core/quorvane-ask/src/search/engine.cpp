/*
 * Finds notes for a query by full-text search and by vector similarity, then fuses the two id
 * lists into one ranking. Each list is capped at per_list_limit and the vector hits also pass a
 * similarity cut. Entries read along the way are kept in a cache that lives for one call, so the
 * final loading step fetches just what is still unknown. A storage failure at any step ends the
 * call with that error.
 */
#include "quorvane_ask/search/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/query.hpp>

#include "quorvane_ask/search/vector.hpp"
#include "search/rrf.hpp"
#include "search/stored_vectors.hpp"
#include "search/script.hpp"

namespace quorvane_ask::search::engine {
namespace {

using quorvane_support::fail;
using EntryCache = std::map<Uuid, Entry>;

AskError storage(quorvane_storage::StorageError error) { return AskError{std::move(error)}; }

// Clamps instead of casting, since a larger size_t would turn negative.
std::int64_t as_limit(std::size_t n) {
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(n, most));
}

// The cached entry, else the stored one (then cached); none when deleted.
AskResult<const Entry*> entry_of(quorvane_storage::Connection& conn, EntryCache& cache, const Uuid& id) {
    if (auto at = cache.find(id); at != cache.end()) return &at->second;
    auto fetched = quorvane_storage::repository::fetch(conn, id);
    if (!fetched) return fail(storage(std::move(fetched).error()));
    if (!*fetched) return static_cast<const Entry*>(nullptr);
    // The pointer stays valid while more entries are cached, because a std::map does not move its
    // nodes. A missing entry is not cached and would be looked up again.
    return &cache.emplace(id, std::move(**fetched)).first->second;
}

}  // namespace

// A relative cut follows the best hit down to a floor. With cut 0.5, margin 0.1 and floor 0.3, a
// best of 0.9 gives 0.5, a best of 0.55 gives 0.45 and a best of 0.35 gives 0.3.
float cut_off(const RetrievalOptions& options, std::optional<float> best) {
    if (!options.relative_cut || !best) return options.cut;
    return std::fmax(options.cut_floor, std::fmin(options.cut, *best - options.relative_margin));
}

AskResult<RetrievalDetail> SearchEngine::retrieve_detailed(std::string_view query, std::span<const float> vector,
                                                           std::size_t limit, const RetrievalOptions& options) {
    RetrievalDetail detail;
    EntryCache cache;

    // Stays empty when the full-text setting is neither a given expression nor one built from the
    // query; the full-text list is then empty too.
    std::optional<std::string> match;
    if (const auto* given = std::get_if<FullTextQuery::Expression>(&full_text.how)) {
        match = given->match;
    } else if (std::holds_alternative<FullTextQuery::FromQuery>(full_text.how)) {
        auto built = quorvane_storage::query::match_expression_in(conn, query, options.any_word);
        if (!built) return fail(storage(std::move(built).error()));
        match = std::move(*built);
    }
    if (match) {
        auto hits = quorvane_storage::repository::search(conn, *match, as_limit(per_list_limit));
        if (!hits) return fail(storage(std::move(hits).error()));
        for (auto& entry : *hits) {
            detail.full_text_ids.push_back(entry.id);
            // The id must be recorded before this line moves the entry into the cache.
            cache.emplace(entry.id, std::move(entry));
        }
    }

    std::vector<Uuid> fused;
    // Without a query vector the full-text order is the result and no vectors are loaded.
    if (vector.empty()) {
        fused = detail.full_text_ids;
    } else {
        auto loaded = rows ? rows->rows(model_version) : stored_vectors(conn, model_version);
        if (!loaded) return fail(std::move(loaded).error());
        const auto hits = vector::top_k_scored(vector, **loaded, per_list_limit);
        // Hits come best first, so the front one is the best score that the relative cut needs.
        const float t = cut_off(options, hits.empty() ? std::nullopt : std::optional<float>(hits.front().second));
        if (!options.keep_other_script) {
            for (const auto& [id, score] : hits)
                if (score >= t) detail.vector_ids.push_back(id);
        } else {
            // Keeps weaker hits written in another script than the query, which the plain cut
            // would drop.
            const auto query_script = script::Script::dominant(query);
            std::size_t below = 0;
            for (const auto& [id, score] : hits) {
                if (score >= t) {
                    detail.vector_ids.push_back(id);
                    continue;
                }
                // Since hits fall in score, nothing after the first one below the cut can reach it
                // again, and stopping loses no strong hit. The count includes weak hits that are
                // then rejected, so at most `limit` of them are looked up.
                if (below == limit) break;
                ++below;
                auto entry = entry_of(conn, cache, id);
                if (!entry) return fail(std::move(entry).error());
                // A null entry was deleted since its vector was stored, so it is passed over.
                if (*entry && script::Script::dominant((*entry)->text) != query_script)
                    detail.vector_ids.push_back(id);
            }
        }
        fused = rrf::fuse({detail.full_text_ids, detail.vector_ids}, {options.fts_weight, 1.0}, options.rrf_k);
    }

    // The limit applies to ids before loading. A deleted note is skipped without a substitute, so
    // fewer than `limit` entries may come back.
    const std::size_t take = std::min(fused.size(), limit);
    for (std::size_t i = 0; i < take; ++i) {
        auto entry = entry_of(conn, cache, fused[i]);
        if (!entry) return fail(std::move(entry).error());
        if (*entry) detail.entries.push_back(**entry);
    }
    return detail;
}

AskResult<std::vector<Entry>> SearchEngine::retrieve(std::string_view query, std::span<const float> vector,
                                                     std::size_t limit, const RetrievalOptions& options) {
    auto detail = retrieve_detailed(query, vector, limit, options);
    if (!detail) return fail(std::move(detail).error());
    return std::move(detail->entries);
}

}  // namespace quorvane_ask::search::engine
