// The options of one capture parse, as the page may send them. Every key is
// optional; null means the same as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dto/read.hpp"

namespace quorvane::dto {

// How a date written only with numbers is ordered: "dmy", "mdy", "ymd".
enum class NumericDateOrderDto : std::uint8_t { Dmy = 0, Mdy = 1, Ymd = 2 };

struct DaypartsDto {
    std::uint32_t morning_hour = 9;
    std::uint32_t midday_hour = 12;
    std::uint32_t evening_hour = 18;
    std::uint32_t reminder_hour = 9;
    std::uint32_t reminder_minute = 7;

    bool operator==(const DaypartsDto&) const = default;
};

struct ParseOverridesDto {
    bool suppress_type = false;
    bool suppress_category = false;
    bool suppress_date = false;
    bool established_kind = false;
    bool established_category = false;
    bool honor_quote_shields = true;

    bool operator==(const ParseOverridesDto&) const = default;
};

struct TypeShortcutsDto {
    std::string reminder = "r";
    std::string todo = "todo";

    bool operator==(const TypeShortcutsDto&) const = default;
};

struct ParseOptionsDto {
    std::optional<std::string> now;
    std::optional<std::string> timezone;
    std::optional<NumericDateOrderDto> numeric_order;
    std::optional<DaypartsDto> dayparts;
    std::optional<ParseOverridesDto> overrides;
    std::optional<TypeShortcutsDto> type_shortcuts;
    bool bake_default_time = false;

    bool operator==(const ParseOptionsDto&) const = default;
};

Read<NumericDateOrderDto> read_numeric_order(const nlohmann::json& value);
Read<DaypartsDto> read_dayparts(const nlohmann::json& value);
Read<ParseOverridesDto> read_overrides(const nlohmann::json& value);
Read<TypeShortcutsDto> read_type_shortcuts(const nlohmann::json& value);
// The argument "configOverrides": absent or null gives no options.
Read<std::optional<ParseOptionsDto>> read_parse_options(const nlohmann::json* value);

}  // namespace quorvane::dto
