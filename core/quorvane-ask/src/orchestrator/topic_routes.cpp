// The routes that find a topic's entries by full-text match: whether a task
// about it is done, and how often or when it was mentioned.
#include <algorithm>

#include "orchestrator/route_parts.hpp"
#include "orchestrator/structural_seams.hpp"
#include "planner/aggregate.hpp"
#include "planner/topic_terms.hpp"

namespace quorvane_ask::orchestrator {

namespace filter = quorvane_storage::filter;
using quorvane_storage::domain::EntryKind;

namespace {

// A conjunction of one filter is that filter.
EntryFilter all_of(std::vector<EntryFilter> filters) {
    // Both routes put a Matching filter in first, so the list is never empty here.
    if (filters.size() == 1) return std::move(filters.front());
    return EntryFilter{EntryFilter::AllOf{std::move(filters)}};
}

}  // namespace

// Finds entries that may show whether a task is done: the category's words leave the topic, the
// rest is matched as text, and reminders and to-dos are moved ahead of notes before the list is
// shortened.
StorageResult<std::vector<Entry>> topic_done_route(
    const AskSettings& settings, Connection& conn, const planner::plan::TopicDone& plan,
    AskLanguage detected, const std::optional<std::string>& category_filter,
    const std::vector<std::string>& excluded) {
    const std::string topic =
        category_filter
            ? planner::v2::topic_without_category(plan.topic, *category_filter, settings.categories)
            : plan.topic;
    const auto expression = seams::topic_expression(topic, detected);
    // A topic that gives no search expression yields an empty list, not an error and not an
    // unfiltered page.
    if (!expression) return std::vector<Entry>{};
    std::vector<EntryFilter> parts{EntryFilter{EntryFilter::Matching{*expression}}};
    if (const auto id = routes::category_uuid(category_filter)) {
        parts.push_back(EntryFilter{EntryFilter::InCategory{*id}});
    }
    // Reads up to list_cap rather than short_page, so that the reordering below can lift an open
    // task from further down.
    auto read = filter::page(conn, all_of(std::move(parts)), std::nullopt,
                             static_cast<std::int64_t>(settings.list_cap), settings.by_updated,
                             routes::now_of(settings));
    if (!read) return quorvane_support::fail(std::move(read).error());
    std::vector<Entry> entries = std::move(read).value();
    // Must run before keep_first. With a short page of 3, note, note, note, reminder becomes
    // reminder, note, note; without this step the reminder would be cut. The stable form keeps the
    // page's order within each group.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const Entry& e) { return e.kind != EntryKind::Note; });
    routes::keep_first(entries, settings.short_page);
    return routes::post_filter(std::move(entries), excluded, category_names(settings.categories),
                               std::nullopt);
}

// Builds one filter from the topic's terms and the scope read from the question, counts with it,
// then fetches the few entries that the measure calls for. Before and After use the filter only to
// find an anchor, and then count and list by time.
StorageResult<RouteEntries> aggregate_route(const AskSettings& settings, Connection& conn,
                                            const planner::plan::Aggregate& plan,
                                            std::string_view question, AskLanguage detected,
                                            const std::optional<topic::TopicScope>& confirmed) {
    using planner::AggregateMeasure;
    const auto now = routes::zoned_now(settings);
    const auto scope =
        planner::v2::aggregate_scope(question, plan.topic, settings.categories, now,
                                     date::weekday{settings.week_start.c_encoding()});
    // A confirmed topic replaces the search terms and their language only; window, kind and
    // category still come from this question.
    const auto expression = confirmed
                                ? seams::topic_expression(confirmed->terms, confirmed->language)
                                : seams::topic_expression(scope.terms, detected);
    RouteEntries out;
    stats::Aggregate figures{plan.measure, plan.topic, 0};
    // Nothing to search for still returns figures, with zero matches, so the caller gets a count
    // and not a failure.
    if (!expression) {
        out.stats = figures;
        return out;
    }
    std::vector<EntryFilter> parts{EntryFilter{EntryFilter::Matching{*expression}}};
    if (scope.window) {
        parts.push_back(EntryFilter{EntryFilter::Range{scope.window->start, scope.window->end}});
    }
    if (scope.kind) {
        parts.push_back(EntryFilter{EntryFilter::Kind{routes::entry_kind(*scope.kind)}});
    }
    if (scope.category) {
        parts.push_back(EntryFilter{EntryFilter::InCategory{Uuid::parse(*scope.category)}});
    }
    const EntryFilter f = all_of(std::move(parts));
    // One moment is shared by the counts and by the pages read through the helper, so they agree
    // on what "now" is.
    const auto stamp = routes::now_of(settings);
    auto page = [&](const EntryFilter& of, std::uint64_t size) {
        return filter::page(conn, of, std::nullopt, static_cast<std::int64_t>(size),
                            settings.by_updated, stamp);
    };
    // Counted apart from the page, which is capped: 40 matches with a short page of 5 report 40
    // and list 5.
    auto count = filter::count(conn, f, settings.by_updated, stamp);
    if (!count) return quorvane_support::fail(std::move(count).error());
    figures.matches = count.value();

    StorageResult<std::vector<Entry>> entries = std::vector<Entry>{};
    switch (plan.measure) {
        case AggregateMeasure::Count:
            entries = page(f, settings.short_page);
            break;
        // Last relies on the page putting the latest entry first, as does the anchor below.
        case AggregateMeasure::Last:
            entries = page(f, 1);
            break;
        case AggregateMeasure::First:
            entries = oldest(settings, conn, f, 1);
            break;
        case AggregateMeasure::Before:
        case AggregateMeasure::After: {
            // The latest match is the anchor. The range built from it drops the topic filter, so
            // it covers whatever was written before or after that entry, on any subject.
            auto anchor = page(f, 1);
            if (!anchor) return quorvane_support::fail(std::move(anchor).error());
            // Without an anchor there is no before or after, so the entries stay empty and the
            // figure is zero.
            if (anchor.value().empty()) {
                figures.matches = 0;
                break;
            }
            const auto at = anchor.value().front().createdAt;
            const bool before = plan.measure == AggregateMeasure::Before;
            // After starts one second past the anchor to leave the anchor itself out: an entry
            // made at 10:00:00 opens the range at 10:00:01.
            const EntryFilter range{before ? EntryFilter::Range{calendar::distant_past(), at}
                                           : EntryFilter::Range{at + std::chrono::seconds{1},
                                                                calendar::distant_future()}};
            // Each side lists the entries nearest the anchor: the latest ones before it, the
            // oldest ones after it.
            entries = before ? page(range, settings.short_page)
                             : oldest(settings, conn, range, settings.short_page);
            auto in_range = filter::count(conn, range, settings.by_updated, stamp);
            if (!in_range) return quorvane_support::fail(std::move(in_range).error());
            // Replaces the topic's own count, which would not describe the range.
            figures.matches = in_range.value();
            break;
        }
    }
    // The one error check for the reads that the switch stored in `entries`.
    if (!entries) return quorvane_support::fail(std::move(entries).error());
    out.entries = std::move(entries).value();
    out.stats = figures;
    return out;
}

}  // namespace quorvane_ask::orchestrator
