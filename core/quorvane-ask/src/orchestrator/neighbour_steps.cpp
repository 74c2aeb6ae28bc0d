/*
 * Supplies steps around retrieval: topic selection and rows that come back empty, a plan turned
 * into a retrieval that carries just its plan, route and language, and the figures for topic
 * members and corpus size. The functions keep no state between calls.
 */
#include "orchestrator/neighbour_steps.hpp"

#include <quorvane_storage/filter.hpp>

namespace quorvane_ask::orchestrator::neighbours {

std::optional<topic::TopicScope> answer_topic(const AskSettings&, const planner::AskPlan&,
                                              std::string_view, std::string_view, bool,
                                              const std::optional<std::string>&) {
    return std::nullopt;
}

quorvane_storage::StorageResult<topic::Rows> topic_rows(quorvane_storage::Connection&,
                                                        const topic::TopicScope&,
                                                        std::span<const float>,
                                                        const std::array<float, 7>&,
                                                        std::span<const topic::EmbeddingRow>) {
    return topic::Rows{};
}

AskResult<Retrieval> execute_plan(const AskSettings&, const planner::AskPlan& plan,
                                  std::string_view, AskLanguage language,
                                  const std::optional<std::string>&) {
    Retrieval r;
    r.plan = plan;
    r.route = planner::route_index(plan);
    r.language = language;
    return r;
}

// The pinned ids are a subset of `ids` in the same order. The text and vector counts are carried
// over from the rows' own figures, not counted from the list.
topic::TopicMembers members_of(const topic::Rows& rows) {
    topic::TopicMembers members;
    for (const auto& row : rows.rows) {
        members.ids.push_back(row.id);
        if (row.isPinned) members.pinned.push_back(row.id);
    }
    members.text_count = rows.text_count;
    members.vector_count = rows.vector_count;
    members.used_vectors = rows.used_vectors;
    return members;
}

quorvane_storage::StorageResult<Counts> corpus_counts(const AskSettings& settings,
                                                      quorvane_storage::Connection& conn,
                                                      const std::optional<std::string>& category) {
    using quorvane_storage::filter::EntryFilter;
    const auto at = quorvane_storage::domain::to_timestamp(settings.now.instant);
    auto all = quorvane_storage::filter::count(conn, EntryFilter{EntryFilter::All{}}, false, at);
    if (!all) return quorvane_support::fail(std::move(all).error());
    // Emptiness is judged on the whole notebook, even when a category is given. A category without
    // notes in a notebook of 40 gives a count of 0 with `notebook_empty` false, which
    // `coverage_of` tells apart from an empty notebook.
    Counts counts{*all, *all == 0};
    if (category) {
        const auto id = quorvane_storage::domain::Uuid::parse(*category);
        // An id that does not parse matches no note, so the count is 0 without a second read and
        // without an error.
        if (!id) return Counts{0, counts.notebook_empty};
        auto in = quorvane_storage::filter::count(conn, EntryFilter{EntryFilter::InCategory{id}},
                                                  false, at);
        if (!in) return quorvane_support::fail(std::move(in).error());
        counts.corpus_count = *in;
    }
    return counts;
}

}  // namespace quorvane_ask::orchestrator::neighbours
