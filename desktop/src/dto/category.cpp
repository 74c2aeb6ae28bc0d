/*
 * Moves a category between JSON and CategoryDto. Reading runs through a table that pairs a key
 * with a required flag and a reader filling one local record, while writing builds an ordered
 * object, so the assignment order is the key order.
 */
#include "dto/category.hpp"

namespace quorvane::dto {

Read<CategoryDto> read_category(const nlohmann::json& value) {
    CategoryDto c;
    using read::Field;
    // The readers hold c by reference, so this table must not outlive it.
    const std::vector<Field> fields = {
        {"id", true, [&](const auto& v) { return read::text(v, c.id); }},
        {"name", true, [&](const auto& v) { return read::text(v, c.name); }},
        {"shortcut", true, [&](const auto& v) { return read::text(v, c.shortcut); }},
        {"colorHex", true, [&](const auto& v) { return read::text(v, c.color_hex); }},
        {"about", false, [&](const auto& v) { return read::text(v, c.about); }},
        {"parkedShortcut", false, [&](const auto& v) { return read::optional_text(v, c.parked_shortcut); }},
        {"heldByAnother", false, [&](const auto& v) { return read::boolean(v, c.held_by_another); }},
    };
    if (auto fault = read::record(value, "struct CategoryDto", fields)) return quorvane_support::fail(*fault);
    return c;
}

nlohmann::ordered_json to_json(const CategoryDto& c) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = c.id;
    out["name"] = c.name;
    out["shortcut"] = c.shortcut;
    out["colorHex"] = c.color_hex;
    out["about"] = c.about;
    // A record that was not listed gets neither key, rather than null or false.
    if (c.parked_shortcut) out["parkedShortcut"] = *c.parked_shortcut;
    if (c.held_by_another) out["heldByAnother"] = true;
    return out;
}

}  // namespace quorvane::dto
