/*
 * Reads an entry from JSON or text into an EntryDto and writes it back as an ordered object.
 * Reading fills one local record through a field table; ids and instants stay unparsed text at
 * this stage. Writing assigns the keys in their final order, and the overload taking an rvalue
 * reuses the copying one while keeping the entry's text out of the copy.
 */
#include "dto/entry.hpp"

#include <cstdlib>
#include <utility>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::dto {

namespace {
const std::vector<std::string_view> kind_words = {"note", "reminder", "todo"};
}

std::string_view kind_word(EntryKindDto kind) {
    switch (kind) {
        case EntryKindDto::Reminder: return "reminder";
        case EntryKindDto::Todo: return "todo";
        case EntryKindDto::Note: break;
    }
    // Reached for Note and for a value outside the enum, so the function returns a word in either
    // case.
    return "note";
}

Read<EntryKindDto> read_kind(const nlohmann::json& value) {
    std::size_t index = 0;
    if (auto fault = read::word(value, kind_words, index)) return quorvane_support::fail(*fault);
    return static_cast<EntryKindDto>(index);
}

Read<EntryDto> read_entry(const nlohmann::json& value) {
    EntryDto e;
    using read::Field;
    // Only id, createdAt and updatedAt are required. A record with just those three keeps the
    // defaults of EntryDto for the rest: a note with empty text, no dates, all flags false and an
    // empty embedding.
    const std::vector<Field> fields = {
        {"id", true, [&](const auto& v) { return read::text(v, e.id); }},
        {"kind", false,
         [&](const auto& v) -> std::optional<ReadError> {
             // read_kind returns its value instead of filling a target, so the result is unpacked
             // here into the error-or-nothing form the table expects.
             auto k = read_kind(v);
             if (!k) return k.error();
             e.kind = *k;
             return std::nullopt;
         }},
        {"text", false, [&](const auto& v) { return read::text(v, e.text); }},
        {"categoryId", false, [&](const auto& v) { return read::optional_text(v, e.category_id); }},
        {"dueDate", false, [&](const auto& v) { return read::optional_text(v, e.due_date); }},
        {"hasTime", false, [&](const auto& v) { return read::boolean(v, e.has_time); }},
        {"done", false, [&](const auto& v) { return read::boolean(v, e.done); }},
        {"completedAt", false, [&](const auto& v) { return read::optional_text(v, e.completed_at); }},
        {"alarmEnabled", false, [&](const auto& v) { return read::boolean(v, e.alarm_enabled); }},
        {"alarmDate", false, [&](const auto& v) { return read::optional_text(v, e.alarm_date); }},
        {"isPinned", false, [&](const auto& v) { return read::boolean(v, e.is_pinned); }},
        {"isLocked", false, [&](const auto& v) { return read::boolean(v, e.is_locked); }},
        {"createdAt", true, [&](const auto& v) { return read::text(v, e.created_at); }},
        {"updatedAt", true, [&](const auto& v) { return read::text(v, e.updated_at); }},
        {"embedding", false, [&](const auto& v) { return read::floats(v, e.embedding); }},
        {"embeddingModelVersion", false,
         [&](const auto& v) { return read::text(v, e.embedding_model_version); }},
        {"sourceRecordingId", false,
         [&](const auto& v) { return read::optional_text(v, e.source_recording_id); }},
    };
    if (auto fault = read::record(value, "struct EntryDto", fields)) return quorvane_support::fail(*fault);
    return e;
}

Read<EntryDto> read_entry_text(std::string_view text) {
    return read::from_text<EntryDto>(text, [](const nlohmann::json& v) { return read_entry(v); });
}

nlohmann::ordered_json f32_value(float value) {
    // The double nearest the float's shortest decimal prints back as that
    // decimal, so the reply carries "0.1" rather than "0.10000000149011612".
    const std::string shortest = quorvane_support::json::format_f32(value);
    return std::strtod(shortest.c_str(), nullptr);
}

nlohmann::ordered_json to_json(const EntryDto& e) {
    auto opt = [](const std::optional<std::string>& v) -> nlohmann::ordered_json {
        // Both arms are spelled as JSON values because the conditional needs one common type; a
        // missing optional becomes null, so its key stays in the object.
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json embedding = nlohmann::ordered_json::array();
    // Each number goes through f32_value; pushing the float itself would widen it and print the
    // extra digits.
    for (float f : e.embedding) embedding.push_back(f32_value(f));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = e.id;
    out["kind"] = kind_word(e.kind);
    out["text"] = e.text;
    out["categoryId"] = opt(e.category_id);
    out["dueDate"] = opt(e.due_date);
    out["hasTime"] = e.has_time;
    out["done"] = e.done;
    out["completedAt"] = opt(e.completed_at);
    out["alarmEnabled"] = e.alarm_enabled;
    out["alarmDate"] = opt(e.alarm_date);
    out["isPinned"] = e.is_pinned;
    out["isLocked"] = e.is_locked;
    out["createdAt"] = e.created_at;
    out["updatedAt"] = e.updated_at;
    out["embedding"] = std::move(embedding);
    out["embeddingModelVersion"] = e.embedding_model_version;
    out["sourceRecordingId"] = opt(e.source_recording_id);
    return out;
}

nlohmann::ordered_json to_json(EntryDto&& e) {
    std::string text = std::move(e.text);
    // Clearing gives the moved-from string a known empty value, so the copying overload writes ""
    // under "text" until the real text replaces it.
    e.text.clear();
    nlohmann::ordered_json out = to_json(std::as_const(e));
    out["text"] = std::move(text);  // the key is there already: its place stays
    return out;
}

}  // namespace quorvane::dto
