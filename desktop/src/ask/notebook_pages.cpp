#include "ask/notebook_pages.hpp"

namespace quorvane::ask {

namespace filter = quorvane_storage::filter;

quorvane_storage::StorageResult<std::vector<quorvane_storage::repository::Entry>>
NotebookPages::next(quorvane_storage::Connection& conn) {
    // "now" only matters to the reminder filters; every entry is read here.
    auto page =
        filter::page(conn, filter::EntryFilter(filter::EntryFilter::All{}), cursor_, kPageSize,
                     /*by_update=*/false, quorvane_storage::domain::Timestamp{});
    if (page && !page->empty()) cursor_ = filter::PageCursor::after(page->back());
    return page;
}

}  // namespace quorvane::ask
