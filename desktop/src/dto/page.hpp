// Which entries a page or a count covers, in which order, and where the next
// page starts; and the two answer records of the read commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dto/entry.hpp"
#include "dto/read.hpp"

namespace quorvane::dto {

// Internally tagged by "type"; the nine variants in the notebook's order.
struct EntryFilterDto {
    enum class Type : std::uint8_t {
        All,
        Day,
        Range,
        Category,
        RemindersUpcoming,
        RemindersPast,
        TodosOpen,
        TodosDone,
        Pinned,
    };
    Type type = Type::All;
    std::string start;  // day and range
    std::string end;    // day and range
    std::optional<std::string> category_id;  // category; none: entries without one

    bool operator==(const EntryFilterDto&) const = default;
};

Read<EntryFilterDto> read_filter(const nlohmann::json& value);

// "created" or "updated": newest first by that instant.
enum class SortByDto : std::uint8_t { Created = 0, Updated = 1 };
Read<SortByDto> read_sort(const nlohmann::json& value);

struct PageCursorDto {
    std::string created_at;
    std::string updated_at;
    std::string id;

    bool operator==(const PageCursorDto&) const = default;
};

Read<PageCursorDto> read_cursor(const nlohmann::json& value);

struct ActivityDto {
    std::vector<EntryDto> entries;
    std::uint64_t total_touched = 0;
};
nlohmann::ordered_json to_json(const ActivityDto& activity);

struct NotebookInfo {
    std::string path;
    std::string sqlite_version;
    std::int64_t entry_count = 0;
};
nlohmann::ordered_json to_json(const NotebookInfo& info);

}  // namespace quorvane::dto
