// The entry record of the command bridge: 17 camelCase keys, read strictly and
// always written whole, in this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dto/read.hpp"

namespace quorvane::dto {

// "note", "reminder", "todo": the notebook's kind values 0, 1 and 2.
enum class EntryKindDto : std::uint8_t { Note = 0, Reminder = 1, Todo = 2 };

std::string_view kind_word(EntryKindDto kind);
Read<EntryKindDto> read_kind(const nlohmann::json& value);

// Ids and instants are carried as the text the page sent; their form is
// checked when the record is converted into the notebook's entry.
struct EntryDto {
    std::string id;
    EntryKindDto kind = EntryKindDto::Note;
    std::string text;
    std::optional<std::string> category_id;
    std::optional<std::string> due_date;
    bool has_time = false;
    bool done = false;
    std::optional<std::string> completed_at;
    bool alarm_enabled = false;
    std::optional<std::string> alarm_date;
    bool is_pinned = false;
    bool is_locked = false;
    std::string created_at;
    std::string updated_at;
    std::vector<float> embedding;
    std::string embedding_model_version;
    std::optional<std::string> source_recording_id;

    bool operator==(const EntryDto&) const = default;
};

Read<EntryDto> read_entry(const nlohmann::json& value);
Read<EntryDto> read_entry_text(std::string_view text);

// All 17 keys in declared order; absent optionals are written as null.
nlohmann::ordered_json to_json(const EntryDto& entry);
// The same, the text moved rather than copied.
nlohmann::ordered_json to_json(EntryDto&& entry);

// A 32-bit float as a JSON number that prints in its shortest round-trip form.
nlohmann::ordered_json f32_value(float value);

}  // namespace quorvane::dto
