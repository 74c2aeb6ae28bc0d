// The counting reads: the notebook's own figures, the corpus counts and the
// oldest entries of a filter.
#include "orchestrator/route_parts.hpp"

namespace quorvane_ask::orchestrator {

namespace filter = quorvane_storage::filter;

namespace {

// The clock comes from settings.now, so counts made with the same settings are all measured at one
// instant.
StorageResult<std::int64_t> count_of(const AskSettings& settings, Connection& conn,
                                     const EntryFilter& f) {
    return filter::count(conn, f, settings.by_updated, routes::now_of(settings));
}

}  // namespace

// Walks the whole filter page by page and keeps just the last n entries read, so the result stays
// in paging order. Memory is held to about n entries plus one page, however large the notebook is.
StorageResult<std::vector<Entry>> oldest(const AskSettings& settings, Connection& conn,
                                         const EntryFilter& f, std::size_t n) {
    std::vector<Entry> buffer;
    if (n == 0) return buffer;
    std::optional<filter::PageCursor> cursor;
    for (;;) {
        auto read =
            filter::page(conn, f, cursor, kWalkPage, settings.by_updated, routes::now_of(settings));
        if (!read) return quorvane_support::fail(std::move(read).error());
        std::vector<Entry> page = std::move(read).value();
        // A short page ends the walk. When the entries fill the pages exactly, say 200 with pages
        // of 100, a third, empty read is needed to find the end.
        const bool last = page.size() < static_cast<std::size_t>(kWalkPage);
        // The cursor is built before the entries are moved out of the page below; an empty page
        // has no last entry, so it leaves the cursor alone.
        if (!page.empty()) cursor = filter::PageCursor::after(page.back());
        buffer.insert(buffer.end(), std::make_move_iterator(page.begin()),
                      std::make_move_iterator(page.end()));
        // With n = 2 and a buffer of A B C D, the front two go and C D stay.
        if (buffer.size() > n) {
            buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(n));
        }
        if (last) break;
    }
    return buffer;
}

StorageResult<CorpusCounts> corpus_counts(const AskSettings& settings, Connection& conn,
                                          const std::optional<std::string>& category_id) {
    CorpusCounts out;
    if (!category_id) {
        auto all = count_of(settings, conn, EntryFilter{EntryFilter::All{}});
        if (!all) return quorvane_support::fail(std::move(all).error());
        out.corpus_count = all.value();
        out.notebook_empty = all.value() == 0;
        return out;
    }
    // An id that names no category holds no entries.
    if (const auto id = Uuid::parse(*category_id)) {
        auto in = count_of(settings, conn, EntryFilter{EntryFilter::InCategory{*id}});
        if (!in) return quorvane_support::fail(std::move(in).error());
        out.corpus_count = in.value();
    }
    // An entry in the category already proves that the notebook is not empty, so the second count
    // runs only when the category gave none.
    if (out.corpus_count > 0) return out;
    auto all = count_of(settings, conn, EntryFilter{EntryFilter::All{}});
    if (!all) return quorvane_support::fail(std::move(all).error());
    out.notebook_empty = all.value() == 0;
    return out;
}

namespace routes {

StorageResult<RouteEntries> notebook_route(const AskSettings& settings, Connection& conn,
                                           const planner::plan::Notebook& plan) {
    using planner::NotebookMeasure;
    RouteEntries out;
    const EntryFilter every{EntryFilter::All{}};
    if (plan.measure == NotebookMeasure::Categories) {
        stats::NotebookCategories figures;
        // Each category costs one count, and the first failing count abandons the figures gathered
        // so far.
        for (const AskCategoryRef& category : settings.categories) {
            auto n = count_of(settings, conn,
                              EntryFilter{EntryFilter::InCategory{Uuid::parse(category.id)}});
            if (!n) return quorvane_support::fail(std::move(n).error());
            figures.categories.push_back({category.name, n.value()});
        }
        out.stats = std::move(figures);
        return out;
    }
    auto total = count_of(settings, conn, every);
    if (!total) return quorvane_support::fail(std::move(total).error());
    if (plan.measure == NotebookMeasure::Total) {
        out.stats = stats::NotebookTotal{total.value()};
        return out;
    }
    // Asking for one entry leaves at most one in the list, and it doubles as the source of
    // first_note; an empty notebook keeps first_note unset.
    auto first = oldest(settings, conn, every, 1);
    if (!first) return quorvane_support::fail(std::move(first).error());
    out.entries = std::move(first).value();
    stats::NotebookStarted started{total.value(), std::nullopt};
    if (!out.entries.empty()) started.first_note = out.entries.front().createdAt;
    out.stats = started;
    return out;
}

}  // namespace routes

}  // namespace quorvane_ask::orchestrator
