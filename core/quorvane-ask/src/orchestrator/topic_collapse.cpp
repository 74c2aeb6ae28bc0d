/*
 * Cuts a topic's entry list down to a page. topic_recap loads the rows and hands them to
 * collapse_topic when there are vectors, or to topic_cut_without_vectors when there are none. Both
 * begin with topic_seed, collect indices into the oldest-first list, and finish in at_indices,
 * which puts the choice back in list order. topic_overflows_pool and confirmed_topic stand apart:
 * they decide whether a recap is due and which scope a question runs under.
 */
#include "orchestrator/topic_collapse.hpp"

#include <algorithm>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_storage/windows.hpp>
#include <set>

#include "orchestrator/query_vector.hpp"
#include "quorvane_ask/search/vector.hpp"
#include "rerank/mmr.hpp"

namespace quorvane_ask::orchestrator {

namespace {

// At most this many of the newest unpinned notes join the pinned ones.
constexpr std::size_t kNewest = 10;

// Sorting the indices restores the order of `entries`, whatever order they were picked in. Each
// index must be in range, and a repeated one would repeat its entry.
std::vector<Entry> at_indices(const std::vector<Entry>& entries, std::vector<std::size_t> chosen) {
    std::sort(chosen.begin(), chosen.end());
    std::vector<Entry> out;
    out.reserve(chosen.size());
    for (std::size_t i : chosen) out.push_back(entries[i]);
    return out;
}

}  // namespace

TopicSeed topic_seed(const std::vector<Entry>& entries, std::size_t budget) {
    TopicSeed seed;
    seed.taken.assign(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isPinned) seed.indices.push_back(i);
    }
    // Pinned entries may already meet or pass the budget; the test keeps the unsigned subtraction
    // from wrapping. With 3 pinned, a budget of 8 admits 5 more, and a budget of 20 admits 10
    // rather than 17.
    if (seed.indices.size() < budget) {
        const std::size_t wanted = std::min(budget - seed.indices.size(), kNewest);
        std::size_t added = 0;
        // The newest entries sit at the end, so the walk runs backwards. The test comes before the
        // decrement, so index 0 is visited and an empty list ends at once.
        for (std::size_t i = entries.size(); i-- > 0 && added < wanted;) {
            if (entries[i].isPinned) continue;
            seed.indices.push_back(i);
            ++added;
        }
    }
    for (std::size_t i : seed.indices) seed.taken[i] = true;
    return seed;
}

std::vector<Entry> collapse_topic(const std::vector<Entry>& entries,
                                  const std::map<Uuid, std::vector<float>>& vectors,
                                  std::span<const float> query_vector, std::size_t budget,
                                  float lambda) {
    const TopicSeed seed = topic_seed(entries, budget);
    std::vector<std::size_t> chosen = seed.indices;
    // The spans borrow from `vectors`, which must stay unchanged while they are in use. An entry
    // without a vector keeps an empty span.
    std::vector<std::span<const float>> vector_of(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const auto it = vectors.find(entries[i].id); it != vectors.end())
            vector_of[i] = it->second;
    }
    const auto relevance = [&](std::size_t i) {
        return search::vector::cosine(query_vector, vector_of[i]);
    };
    const auto similarity = [&](std::size_t i, std::size_t j) {
        return search::vector::cosine(vector_of[i], vector_of[j]);
    };
    // Reminders and to-dos before notes: open work is what a recap most
    // often leaves out when notes crowd the page.
    for (const unsigned tier : {1u, 2u}) {
        // Needed before the subtraction below, since pinned entries alone can exceed the budget.
        if (chosen.size() >= budget) break;
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!seed.taken[i] && quorvane_storage::windows::topic_tier(entries[i]) == tier)
                candidates.push_back(i);
        }
        // The indices chosen so far go in as well, so tier two is weighed against the seed and the
        // picks of tier one.
        const auto picks = rerank::mmr::select(candidates, relevance, similarity,
                                               budget - chosen.size(), chosen, lambda);
        chosen.insert(chosen.end(), picks.begin(), picks.end());
    }
    return at_indices(entries, std::move(chosen));
}

std::vector<Entry> topic_cut_without_vectors(const std::vector<Entry>& entries,
                                             std::size_t budget) {
    const TopicSeed seed = topic_seed(entries, budget);
    std::vector<std::size_t> rest;
    std::vector<Entry> rest_entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (seed.taken[i]) continue;
        rest.push_back(i);
        rest_entries.push_back(entries[i]);
    }
    // Twelve pinned entries under a budget of 10 leave a room of 0, not a wrapped huge number.
    const std::size_t room = budget > seed.indices.size() ? budget - seed.indices.size() : 0;
    // The cut returns entries, while at_indices needs positions, so the survivors are traced back
    // by id.
    std::set<Uuid> kept;
    for (const auto& entry : quorvane_storage::windows::prioritised_topic_cut(rest_entries, room)) {
        kept.insert(entry.id);
    }
    std::vector<std::size_t> chosen = seed.indices;
    for (std::size_t i : rest) {
        if (kept.count(entries[i].id)) chosen.push_back(i);
    }
    return at_indices(entries, std::move(chosen));
}

// With a limit of 40, a full pool and 41 topic rows give true; 40 rows give false, because the
// pool could hold them all.
bool topic_overflows_pool(bool fact_lookup, std::size_t pool_size, std::size_t pool_limit,
                          const std::optional<topic::Rows>& rows) {
    return !fact_lookup && pool_size >= pool_limit && rows && rows->rows.size() > pool_limit;
}

AskResult<std::vector<Entry>> topic_recap(const AskSettings& settings, const topic::Rows& rows,
                                          std::span<const float> query_vector) {
    auto loaded = settings.lease->with_conn([&](quorvane_storage::Connection& conn) {
        return quorvane_storage::windows::topic_slice(conn, rows.rows);
    });
    // Two layers can fail: an empty outer result means the lease ran nothing and counts as
    // cancelled, while the inner one carries the storage error.
    if (!loaded) return quorvane_support::fail(AskError{LlmError::cancelled()});
    if (!*loaded) return quorvane_support::fail(AskError{std::move(*loaded).error()});
    const auto& entries = (*loaded)->entries;
    // The page size serves as the budget, so a topic with more pinned entries than that yields a
    // longer list.
    if (rows.vectors.empty()) return topic_cut_without_vectors(entries, settings.page_size);
    const std::map<Uuid, std::vector<float>> vectors(rows.vectors.begin(), rows.vectors.end());
    return collapse_topic(entries, vectors, query_vector, settings.page_size, settings.mmr_lambda);
}

ConfirmedTopic confirmed_topic(const AskSettings& settings, std::optional<topic::TopicScope> fresh,
                               const std::optional<topic::TopicScope>& confirmed) {
    // A confirmed topic counts only when the question also produced a fresh scope; otherwise
    // `fresh` passes through without a vector.
    if (!confirmed || !fresh) return {std::move(fresh), std::nullopt};
    ConfirmedTopic out{*confirmed, std::vector<float>{}};
    // Vectors of different models cannot be compared, so under another model version the vector
    // stays empty but present.
    const bool current =
        settings.embedder && confirmed->model_version == settings.embedder->model_version();
    if (confirmed->rail_query && current)
        *out.vector = query_vector_of(settings, *confirmed->rail_query);
    return out;
}

}  // namespace quorvane_ask::orchestrator
