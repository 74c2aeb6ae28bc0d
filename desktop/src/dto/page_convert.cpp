#include "dto/page_convert.hpp"

namespace quorvane::dto {

namespace filter = quorvane_storage::filter;
using quorvane_support::fail;

Converted<filter::EntryFilter> to_core(const EntryFilterDto& f) {
    using Type = EntryFilterDto::Type;
    auto span = [&](const char* start_field, const char* end_field) -> Converted<std::pair<Timestamp, Timestamp>> {
        auto start = exact_instant(start_field, f.start);
        if (!start) return fail(std::move(start).error());
        auto end = exact_instant(end_field, f.end);
        if (!end) return fail(std::move(end).error());
        return std::pair{to_timestamp(*start), to_timestamp(*end)};
    };
    switch (f.type) {
        case Type::All: return filter::EntryFilter(filter::EntryFilter::All{});
        case Type::Day: {
            auto s = span("filter.day.start", "filter.day.end");
            if (!s) return fail(std::move(s).error());
            return filter::EntryFilter(filter::EntryFilter::Day{s->first, s->second});
        }
        case Type::Range: {
            auto s = span("filter.range.start", "filter.range.end");
            if (!s) return fail(std::move(s).error());
            return filter::EntryFilter(filter::EntryFilter::Range{s->first, s->second});
        }
        case Type::Category: {
            auto id = opt_uuid("filter.category.id", f.category_id);
            if (!id) return fail(std::move(id).error());
            return filter::EntryFilter(filter::EntryFilter::InCategory{*id});
        }
        case Type::RemindersUpcoming: return filter::EntryFilter(filter::EntryFilter::RemindersUpcoming{});
        case Type::RemindersPast: return filter::EntryFilter(filter::EntryFilter::RemindersPast{});
        case Type::TodosOpen: return filter::EntryFilter(filter::EntryFilter::TodosOpen{});
        case Type::TodosDone: return filter::EntryFilter(filter::EntryFilter::TodosDone{});
        case Type::Pinned: break;
    }
    return filter::EntryFilter(filter::EntryFilter::Pinned{});
}

Converted<filter::PageCursor> to_core(const PageCursorDto& c) {
    auto created = exact_instant("cursor.createdAt", c.created_at);
    if (!created) return fail(std::move(created).error());
    auto updated = exact_instant("cursor.updatedAt", c.updated_at);
    if (!updated) return fail(std::move(updated).error());
    auto id = uuid("cursor.id", c.id);
    if (!id) return fail(std::move(id).error());
    return filter::PageCursor{*id, to_timestamp(*created), to_timestamp(*updated)};
}

}  // namespace quorvane::dto
