#include "dto/page_convert.hpp"

namespace quorvane::dto {

namespace filter = quorvane_storage::filter;
using quorvane_support::fail;

Converted<filter::EntryFilter> to_core(const EntryFilterDto& f) {
    using Type = EntryFilterDto::Type;
    switch (f.type) {
        case Type::All: return filter::EntryFilter(filter::EntryFilter::All{});
        case Type::Day: {
            auto s = span("filter.day.start", f.start, "filter.day.end", f.end);
            if (!s) return fail(std::move(s).error());
            return filter::EntryFilter(filter::EntryFilter::Day{s->first, s->second});
        }
        case Type::Range: {
            auto s = span("filter.range.start", f.start, "filter.range.end", f.end);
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
