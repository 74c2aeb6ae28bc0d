// The category record of the command bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dto/read.hpp"

namespace quorvane::dto {

struct CategoryDto {
    std::string id;
    std::string name;
    std::string shortcut;  // as stored: may be a parked marker
    std::string color_hex;
    std::string about;
    // Filled only when the native side lists categories; read back when a
    // listed record is sent again, and then dropped.
    std::optional<std::string> parked_shortcut;
    bool held_by_another = false;

    bool operator==(const CategoryDto&) const = default;
};

Read<CategoryDto> read_category(const nlohmann::json& value);

// id, name, shortcut, colorHex, about, then parkedShortcut only when present
// and heldByAnother only when true.
nlohmann::ordered_json to_json(const CategoryDto& category);

}  // namespace quorvane::dto
