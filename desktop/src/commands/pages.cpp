#include "commands/pages.hpp"

#include <quorvane_storage/filter.hpp>

#include "commands/lists.hpp"
#include "dto/page_convert.hpp"

namespace quorvane::commands {

namespace filter = quorvane_storage::filter;
using quorvane_storage::Connection;
using quorvane_support::fail;

Answer entries_page(Invocation& call) {
    auto filter_dto = QV_TRY(call.arg_with<dto::EntryFilterDto>("filter", record(dto::read_filter)));
    auto cursor_dto = QV_TRY(call.optional_arg_with<dto::PageCursorDto>("afterCursor", record(dto::read_cursor)));
    auto limit = QV_TRY(call.arg<std::int64_t>("limit"));
    // How many rows past the cursor (or the start) the page begins: a feed
    // drawing far down reads the rows it shows, not every page above them.
    auto offset = QV_TRY(call.optional_arg<std::int64_t>("offset")).value_or(0);
    auto sort = QV_TRY(call.arg_with<dto::SortByDto>("sortBy", record(dto::read_sort)));
    auto notebook = QV_TRY(notebook_of(call));
    auto page = QV_TRY(offload::off_thread([=]() -> BridgeResult<nlohmann::ordered_json> {
        // A negative limit would page the whole notebook, every vector
        // included, over the bridge in one reply.
        if (limit < 0) return fail(BridgeError::invalid("limit", std::to_string(limit) + " is negative"));
        if (offset < 0) return fail(BridgeError::invalid("offset", std::to_string(offset) + " is negative"));
        const auto bounded = std::min(limit, kPageLimitCap);
        const auto which = QV_TRY(dto::to_core(filter_dto));
        std::optional<filter::PageCursor> cursor;
        if (cursor_dto) cursor = QV_TRY(dto::to_core(*cursor_dto));
        const auto now = QV_TRY(dto::host_now());
        const bool by_update = sort == dto::SortByDto::Updated;
        const auto entries = QV_TRY(on_reader(*notebook, [&](Connection& conn) {
            return filter::page_at(conn, which, cursor, offset, bounded, by_update, now);
        }));
        return entries_json(entries);
    }));
    return Answer::value(page);
}

Answer entries_count(Invocation& call) {
    auto filter_dto = QV_TRY(call.arg_with<dto::EntryFilterDto>("filter", record(dto::read_filter)));
    auto sort = QV_TRY(call.optional_arg_with<dto::SortByDto>("sortBy", record(dto::read_sort)));
    auto notebook = QV_TRY(notebook_of(call));
    auto count = QV_TRY(offload::off_thread([=]() -> BridgeResult<std::int64_t> {
        const auto which = QV_TRY(dto::to_core(filter_dto));
        const auto now = QV_TRY(dto::host_now());
        const bool by_update = sort == dto::SortByDto::Updated;  // absent counts as "created"
        return on_reader(*notebook, [&](Connection& conn) { return filter::count(conn, which, by_update, now); });
    }));
    return Answer::value(nlohmann::json(count));
}

}  // namespace quorvane::commands
