#include "dto/page.hpp"

namespace quorvane::dto {

namespace {
const std::vector<std::string_view> filter_words = {
    "all", "day", "range", "category", "remindersUpcoming", "remindersPast",
    "todosOpen", "todosDone", "pinned"};
}

Read<EntryFilterDto> read_filter(const nlohmann::json& value) {
    if (!value.is_object()) return quorvane_support::fail(read::type_error(value, "internally tagged enum EntryFilterDto"));
    const auto tag = value.find("type");
    if (tag == value.end()) return quorvane_support::fail(ReadError{"missing field `type`"});
    std::size_t index = 0;
    if (auto fault = read::word(*tag, filter_words, index)) return quorvane_support::fail(*fault);

    EntryFilterDto f;
    f.type = static_cast<EntryFilterDto::Type>(index);
    using read::Field;
    std::vector<Field> fields;
    // "type" stays listed so that the walk skips it as read.
    fields.push_back({"type", false, [](const auto&) { return std::optional<ReadError>{}; }});
    switch (f.type) {
        case EntryFilterDto::Type::Day:
        case EntryFilterDto::Type::Range:
            fields.push_back({"start", true, [&](const auto& v) { return read::text(v, f.start); }});
            fields.push_back({"end", true, [&](const auto& v) { return read::text(v, f.end); }});
            break;
        case EntryFilterDto::Type::Category:
            fields.push_back({"id", false, [&](const auto& v) { return read::optional_text(v, f.category_id); }});
            break;
        default:
            break;
    }
    if (auto fault = read::record(value, "struct EntryFilterDto", fields)) return quorvane_support::fail(*fault);
    return f;
}

Read<SortByDto> read_sort(const nlohmann::json& value) {
    std::size_t index = 0;
    if (auto fault = read::word(value, {"created", "updated"}, index)) return quorvane_support::fail(*fault);
    return static_cast<SortByDto>(index);
}

Read<PageCursorDto> read_cursor(const nlohmann::json& value) {
    PageCursorDto c;
    using read::Field;
    const std::vector<Field> fields = {
        {"createdAt", true, [&](const auto& v) { return read::text(v, c.created_at); }},
        {"updatedAt", true, [&](const auto& v) { return read::text(v, c.updated_at); }},
        {"id", true, [&](const auto& v) { return read::text(v, c.id); }},
    };
    if (auto fault = read::record(value, "struct PageCursorDto", fields)) return quorvane_support::fail(*fault);
    return c;
}

nlohmann::ordered_json to_json(const ActivityDto& a) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& e : a.entries) entries.push_back(to_json(e));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["entries"] = std::move(entries);
    out["totalTouched"] = a.total_touched;
    return out;
}

nlohmann::ordered_json to_json(const NotebookInfo& info) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["path"] = info.path;
    out["sqliteVersion"] = info.sqlite_version;
    out["entryCount"] = info.entry_count;
    return out;
}

}  // namespace quorvane::dto
