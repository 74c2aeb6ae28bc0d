// The seven synced settings: their table, their values and the two rule
// sets that decide whether a value is acceptable, one for what the user sets
// here and one for what arrives from elsewhere (another device's register,
// the settings file read back). Pure data and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane::settings_sync {

// A setting's value: a text or a switch. Equal only with the same variant
// and content; text compares byte for byte.
class Value {
public:
    static Value text(std::string t) { return Value(std::move(t)); }
    static Value boolean(bool b) { return Value(b); }

    bool is_text() const noexcept { return std::holds_alternative<std::string>(v_); }
    const std::string* as_text() const noexcept { return std::get_if<std::string>(&v_); }
    const bool* as_bool() const noexcept { return std::get_if<bool>(&v_); }

    // Text("quoted, escaped") or Bool(true), as messages quote a value.
    std::string debug() const;
    // A JSON string or true/false.
    nlohmann::json to_json() const;
    // A JSON string or bool; none for any other JSON type.
    static std::optional<Value> of_json(const nlohmann::json& j);

    friend bool operator==(const Value&, const Value&) = default;

private:
    explicit Value(std::string t) : v_(std::move(t)) {}
    explicit Value(bool b) : v_(b) {}
    std::variant<std::string, bool> v_;
};

enum class SettingKind : std::uint8_t {
    Choice = 0,      // one text from a closed list
    OpenChoice = 1,  // listed for the user; an unlisted text from elsewhere is kept
    Keyword = 2,     // a type keyword, sharing its namespace with category shortcuts
    Bool = 3,
};

// What reading a value from elsewhere gave: a value to keep, or why not.
struct Received {
    bool usable = false;
    Value value = Value::boolean(false);  // when usable
    bool unlisted = false;                // an open-choice text this version does not list
    std::string reason;                   // when unreadable
    bool malformed = false;               // a keyword text that failed the keyword rules

    static Received keep(Value v, bool unlisted = false) { return {true, std::move(v), unlisted, {}, false}; }
    static Received refuse(std::string why, bool malformed = false) {
        return {false, Value::boolean(false), false, std::move(why), malformed};
    }
};

struct SyncedSetting {
    std::uint8_t index;           // position in ALL, and the tag of its register
    std::string_view wire_key;    // the register's name between devices
    std::string_view storage_key; // the front end's key, the file's and the snapshot's
    SettingKind kind;
    std::string_view default_text;  // the default of a text setting
    bool default_bool;              // the default of a bool setting
    std::span<const std::string_view> allowed;  // listed texts in order; empty for keywords and bools

    Value default_value() const {
        return kind == SettingKind::Bool ? Value::boolean(default_bool) : Value::text(std::string(default_text));
    }
    // The rules for a value from another device or the settings file.
    Received receive(const Value& value) const;
    // The rules for a value the user sets here: the value to store, or the
    // error text naming the setting by its storage key.
    quorvane_support::Result<Value, std::string> check_local(const Value& value) const;
    bool lists(std::string_view text) const;

    friend bool operator==(const SyncedSetting& a, const SyncedSetting& b) {
        return a.index == b.index && a.wire_key == b.wire_key && a.storage_key == b.storage_key;
    }
};

namespace vocab_lists {
inline constexpr std::array<std::string_view, 3> kAppearance{"system", "light", "dark"};
inline constexpr std::array<std::string_view, 2> kSortOrder{"created", "updated"};
inline constexpr std::array<std::string_view, 3> kFont{"plusJakarta", "geist", "garamond"};
inline constexpr std::array<std::string_view, 3> kLens{"categories", "reminders", "todos"};
}  // namespace vocab_lists

inline constexpr std::size_t kSettingCount = 7;

inline constexpr std::array<SyncedSetting, kSettingCount> ALL{{
    {0, "appearance", "theme", SettingKind::Choice, "system", false, vocab_lists::kAppearance},
    {1, "entrySortOrder", "timelineSort", SettingKind::Choice, "created", false, vocab_lists::kSortOrder},
    {2, "noteFont", "noteFont", SettingKind::OpenChoice, "plusJakarta", false, vocab_lists::kFont},
    {3, "defaultBrowseLens", "defaultBrowseLens", SettingKind::Choice, "categories", false, vocab_lists::kLens},
    {4, "autoSaveVoiceNotes", "captureAutoSave", SettingKind::Bool, "", true, {}},
    {5, "reminderShortcut", "reminderShortcut", SettingKind::Keyword, "r", false, {}},
    {6, "todoShortcut", "todoShortcut", SettingKind::Keyword, "todo", false, {}},
}};

// The two type keywords.
inline constexpr std::string_view kReminderShortcut = "reminderShortcut";
inline constexpr std::string_view kTodoShortcut = "todoShortcut";

const SyncedSetting* of_wire(std::string_view name);
const SyncedSetting* of_storage(std::string_view key);
// The index of the setting with this wire key; any other name stops the
// program, since callers pass only wire keys taken from ALL.
std::uint8_t position(std::string_view wire_key);

// Trimmed of white space, fully lower-cased; none when that leaves nothing
// or white space remains inside.
std::optional<std::string> normalize_keyword(std::string_view text);

}  // namespace quorvane::settings_sync
