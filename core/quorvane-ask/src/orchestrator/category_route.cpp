/*
 * Lists one category's notes, optionally of a single kind, up to a page. Without exclusions one
 * read fills the page, and a full page with no kind filter also gets the category's total and its
 * overdue to-dos. With exclusions the entries are gathered page by page until enough survive, and
 * the result says whether one was hidden instead of carrying a total.
 */
#include <algorithm>

#include "composer/list.hpp"
#include "orchestrator/route_parts.hpp"
#include "orchestrator/structural_seams.hpp"

namespace quorvane_ask::orchestrator::routes {

namespace filter = quorvane_storage::filter;

namespace {

// Gathers up to `page_size` entries of F that survive the exclusions, and
// whether the exclusions hid one that would have been listed.
StorageResult<RouteEntries> excluding_walk(const AskSettings& settings, Connection& conn,
                                           const EntryFilter& f,
                                           const std::vector<std::string>& excluded,
                                           const std::map<std::string, std::string>& names) {
    RouteEntries out;
    std::optional<filter::PageCursor> cursor;
    const Timestamp now = now_of(settings);
    // Ends when enough entries survive or when a short page shows that the category has run out.
    while (out.entries.size() < settings.page_size) {
        auto read = filter::page(conn, f, cursor, kWalkPage, settings.by_updated, now);
        if (!read) return quorvane_support::fail(std::move(read).error());
        const std::vector<Entry> page = std::move(read).value();
        // The cursor follows the last entry read, not the last one kept; otherwise a page whose
        // entries were all excluded would be read again and again.
        if (!page.empty()) cursor = filter::PageCursor::after(page.back());
        std::vector<Entry> kept = seams::applying_excludes(excluded, page, names);
        const std::size_t room = settings.page_size - out.entries.size();
        // Only the places still free on the list matter. With room for 2, a page A, B, C that
        // keeps A and B hides nothing from the list, though C was excluded; one that keeps A and C
        // differs at the second place and sets the mark. The comparison relies on the kept entries
        // staying in page order.
        const std::size_t span = std::min(room, page.size());
        for (std::size_t i = 0; i < span; ++i) {
            if (i >= kept.size() || kept[i].id != page[i].id) {
                out.excludes_hid = true;
                break;
            }
        }
        // This can overshoot the page size, as the whole kept page is added; the cut after the
        // loop trims it.
        out.entries.insert(out.entries.end(), std::make_move_iterator(kept.begin()),
                           std::make_move_iterator(kept.end()));
        if (page.size() < static_cast<std::size_t>(kWalkPage)) break;
    }
    keep_first(out.entries, settings.page_size);
    return out;
}

}  // namespace

StorageResult<RouteEntries> category_route(const AskSettings& settings, Connection& conn,
                                           const planner::plan::Category& plan,
                                           std::optional<planner::category::KindFilter> kind,
                                           const std::vector<std::string>& excluded,
                                           const std::map<std::string, std::string>& names) {
    // Kept apart from `f` because the open to-dos below are read by category alone.
    const EntryFilter in_category{EntryFilter::InCategory{Uuid::parse(plan.id)}};
    EntryFilter f = in_category;
    if (kind) {
        f = EntryFilter{
            EntryFilter::AllOf{{in_category, EntryFilter{EntryFilter::Kind{entry_kind(*kind)}}}}};
    }
    if (!excluded.empty()) return excluding_walk(settings, conn, f, excluded, names);

    const Timestamp now = now_of(settings);
    auto read = filter::page(conn, f, std::nullopt, static_cast<std::int64_t>(settings.page_size),
                             settings.by_updated, now);
    if (!read) return quorvane_support::fail(std::move(read).error());
    RouteEntries out;
    out.entries = std::move(read).value();
    // A shorter page is already the whole category, so it needs no total. With a page size of 50,
    // a category of exactly 50 still takes the extra reads and reports 50.
    if (kind || out.entries.size() != settings.page_size) return out;

    // A full page may not be the whole category: the list says how many
    // there are and how many of its to-dos are overdue.
    const EntryFilter open_todos{
        EntryFilter::AllOf{{in_category, EntryFilter{EntryFilter::TodosOpen{}}}}};
    // Read without a limit, since the overdue figure covers the whole category and not just the
    // page listed.
    auto todos = filter::page(conn, open_todos, std::nullopt, kNoLimit, settings.by_updated, now);
    if (!todos) return quorvane_support::fail(std::move(todos).error());
    auto total = filter::count(conn, f, settings.by_updated, now);
    if (!total) return quorvane_support::fail(std::move(total).error());
    const auto zoned = zoned_now(settings);
    const auto overdue =
        std::count_if(todos.value().begin(), todos.value().end(),
                      [&](const Entry& e) { return composer::list::is_overdue(e, zoned); });
    // The count is signed; a negative one becomes 0 here instead of wrapping to a huge unsigned
    // number.
    out.list_total = ListTotal{static_cast<std::uint64_t>(std::max<std::int64_t>(total.value(), 0)),
                               static_cast<std::uint64_t>(overdue)};
    return out;
}

}  // namespace quorvane_ask::orchestrator::routes
