#include "dto/parse_options.hpp"

namespace quorvane::dto {

namespace {

using read::Field;

// Reads a nested record whose null means "absent".
template <class T, class F>
Field nested(std::string_view key, std::optional<T>& out, F reader) {
    return {key, false, [&out, reader](const nlohmann::json& v) -> std::optional<ReadError> {
                if (v.is_null()) {
                    out.reset();
                    return std::nullopt;
                }
                auto r = reader(v);
                if (!r) return r.error();
                out = std::move(r).value();
                return std::nullopt;
            }};
}

}  // namespace

Read<NumericDateOrderDto> read_numeric_order(const nlohmann::json& value) {
    std::size_t index = 0;
    if (auto fault = read::word(value, {"dmy", "mdy", "ymd"}, index)) return quorvane_support::fail(*fault);
    return static_cast<NumericDateOrderDto>(index);
}

Read<DaypartsDto> read_dayparts(const nlohmann::json& value) {
    DaypartsDto d;
    const std::vector<Field> fields = {
        {"morningHour", false, [&](const auto& v) { return read::whole_u32(v, d.morning_hour); }},
        {"middayHour", false, [&](const auto& v) { return read::whole_u32(v, d.midday_hour); }},
        {"eveningHour", false, [&](const auto& v) { return read::whole_u32(v, d.evening_hour); }},
        {"reminderHour", false, [&](const auto& v) { return read::whole_u32(v, d.reminder_hour); }},
        {"reminderMinute", false, [&](const auto& v) { return read::whole_u32(v, d.reminder_minute); }},
    };
    if (auto fault = read::record(value, "struct DaypartsDto", fields)) return quorvane_support::fail(*fault);
    return d;
}

Read<ParseOverridesDto> read_overrides(const nlohmann::json& value) {
    ParseOverridesDto o;
    const std::vector<Field> fields = {
        {"suppressType", false, [&](const auto& v) { return read::boolean(v, o.suppress_type); }},
        {"suppressCategory", false, [&](const auto& v) { return read::boolean(v, o.suppress_category); }},
        {"suppressDate", false, [&](const auto& v) { return read::boolean(v, o.suppress_date); }},
        {"establishedKind", false, [&](const auto& v) { return read::boolean(v, o.established_kind); }},
        {"establishedCategory", false, [&](const auto& v) { return read::boolean(v, o.established_category); }},
        {"honorQuoteShields", false, [&](const auto& v) { return read::boolean(v, o.honor_quote_shields); }},
    };
    if (auto fault = read::record(value, "struct ParseOverridesDto", fields)) return quorvane_support::fail(*fault);
    return o;
}

Read<TypeShortcutsDto> read_type_shortcuts(const nlohmann::json& value) {
    TypeShortcutsDto t;
    const std::vector<Field> fields = {
        {"reminder", false, [&](const auto& v) { return read::text(v, t.reminder); }},
        {"todo", false, [&](const auto& v) { return read::text(v, t.todo); }},
    };
    if (auto fault = read::record(value, "struct TypeShortcutsDto", fields)) return quorvane_support::fail(*fault);
    return t;
}

Read<std::optional<ParseOptionsDto>> read_parse_options(const nlohmann::json* value) {
    if (value == nullptr || value->is_null()) return std::optional<ParseOptionsDto>{};
    ParseOptionsDto p;
    const std::vector<Field> fields = {
        {"now", false, [&](const auto& v) { return read::optional_text(v, p.now); }},
        {"timezone", false, [&](const auto& v) { return read::optional_text(v, p.timezone); }},
        nested("numericOrder", p.numeric_order, read_numeric_order),
        nested("dayparts", p.dayparts, read_dayparts),
        nested("overrides", p.overrides, read_overrides),
        nested("typeShortcuts", p.type_shortcuts, read_type_shortcuts),
        {"bakeDefaultTime", false,
         [&](const nlohmann::json& v) -> std::optional<ReadError> {
             if (v.is_null()) {
                 p.bake_default_time = false;
                 return std::nullopt;
             }
             return read::boolean(v, p.bake_default_time);
         }},
    };
    if (auto fault = read::record(*value, "struct ParseOptionsDto", fields)) return quorvane_support::fail(*fault);
    return std::optional<ParseOptionsDto>{std::move(p)};
}

}  // namespace quorvane::dto
