/*
 * Defines the registers of each document type as constant tables and checks values against them.
 * schema_of picks the table for a document type, while check_setting looks up one setting by name
 * and compares value kinds. A refusal becomes a SettingError, whose message uses value_kind_name.
 * The debug helpers render a RegisterValue as text.
 */
#include "quorvane_sync/registers.hpp"

#include <array>

#include "quorvane_support/debug_quoted.hpp"

namespace quorvane_sync {
namespace {


// The column lists are named arrays at namespace scope because the specs refer to them without
// copying. They therefore outlive every RegisterSpec, including the copy check_setting returns.
constexpr std::string_view kNoteKindCol[] = {"kind"};
constexpr std::string_view kNoteTextCol[] = {"text"};
constexpr std::string_view kNoteCategoryCol[] = {"categoryID"};
// Two columns share one register here, so the date and its flag form a single value; completion
// and alarm are built the same way.
constexpr std::string_view kNoteDueCols[] = {"dueDate", "hasTime"};
constexpr std::string_view kNoteCompletionCols[] = {"done", "completedAt"};
constexpr std::string_view kNoteAlarmCols[] = {"alarmEnabled", "alarmDate"};
constexpr std::string_view kNotePinnedCol[] = {"isPinned"};
constexpr std::string_view kNoteLockedCol[] = {"isLocked"};

// The numbers run from 0 in table order and restart in each table, so a number identifies a
// register only together with its document type.
constexpr RegisterSpec kNoteRegisters[] = {
    {"kind", kNoteKindCol, 0, ValueKind::Int},
    {"text", kNoteTextCol, 1, ValueKind::Text},
    {"category", kNoteCategoryCol, 2, ValueKind::OptUuid},
    {"due", kNoteDueCols, 3, ValueKind::Due},
    {"completion", kNoteCompletionCols, 4, ValueKind::Completion},
    {"alarm", kNoteAlarmCols, 5, ValueKind::Alarm},
    {"pinned", kNotePinnedCol, 6, ValueKind::Bool},
    {"locked", kNoteLockedCol, 7, ValueKind::Bool},
};

constexpr std::string_view kCatNameCol[] = {"name"};
constexpr std::string_view kCatShortcutCol[] = {"shortcut"};
constexpr std::string_view kCatColorCol[] = {"colorHex"};
constexpr std::string_view kCatSortCol[] = {"sortOrder"};
constexpr std::string_view kCatAboutCol[] = {"about"};

constexpr RegisterSpec kCategoryRegisters[] = {
    {"name", kCatNameCol, 0, ValueKind::Text},
    {"shortcut", kCatShortcutCol, 1, ValueKind::Text},
    {"colorHex", kCatColorCol, 2, ValueKind::Text},
    {"sortOrder", kCatSortCol, 3, ValueKind::Int},
    {"about", kCatAboutCol, 4, ValueKind::Text},
};

constexpr std::string_view kSetAppearanceCol[] = {"appearance"};
constexpr std::string_view kSetSortCol[] = {"entrySortOrder"};
constexpr std::string_view kSetFontCol[] = {"noteFont"};
constexpr std::string_view kSetLensCol[] = {"defaultBrowseLens"};
constexpr std::string_view kSetVoiceCol[] = {"autoSaveVoiceNotes"};
constexpr std::string_view kSetReminderCol[] = {"reminderShortcut"};
constexpr std::string_view kSetTodoCol[] = {"todoShortcut"};

constexpr RegisterSpec kSettingsRegisters[] = {
    {"appearance", kSetAppearanceCol, 0, ValueKind::Text},
    {"entrySortOrder", kSetSortCol, 1, ValueKind::Text},
    {"noteFont", kSetFontCol, 2, ValueKind::Text},
    {"defaultBrowseLens", kSetLensCol, 3, ValueKind::Text},
    {"autoSaveVoiceNotes", kSetVoiceCol, 4, ValueKind::Bool},
    {"reminderShortcut", kSetReminderCol, 5, ValueKind::Text},
    {"todoShortcut", kSetTodoCol, 6, ValueKind::Text},
};

// Tells an absent time from one that is set but cannot be encoded, so a bad timestamp still shows
// up in debug text instead of failing.
std::string debug_time(const std::optional<Time>& at) {
    if (!at) return "None";
    auto text = quorvane_storage::domain::encode_timestamp(*at);
    return text ? "Some(" + *text + ")" : "Some(out of range)";
}

const char* debug_bool(bool b) { return b ? "true" : "false"; }

}  // namespace

const char* value_kind_name(ValueKind kind) noexcept {
    switch (kind) {
        case ValueKind::Int: return "Int";
        case ValueKind::Bool: return "Bool";
        case ValueKind::Text: return "Text";
        case ValueKind::OptUuid: return "OptUuid";
        case ValueKind::Due: return "Due";
        case ValueKind::Completion: return "Completion";
        case ValueKind::Alarm: return "Alarm";
    }
    // Reached only by a value outside the listed kinds; callers always get a usable string, never
    // null.
    return "?";
}

std::string RegisterValue::debug() const {
    // The case numbers follow the order of the alternatives held in value. Reordering or inserting
    // one means changing these cases and their std::get indexes together.
    switch (value.index()) {
        case 0: return "Int(" + std::to_string(std::get<0>(value)) + ")";
        // The explicit std::string is needed because two plain character pointers cannot be joined
        // with +.
        case 1: return std::string("Bool(") + debug_bool(std::get<1>(value)) + ")";
        case 2: return "Text(" + quorvane_support::debug_quoted(std::get<2>(value)) + ")";
        case 3: {
            const auto& id = std::get<3>(value);
            return id ? "OptUuid(Some(" + id->text() + "))" : "OptUuid(None)";
        }
        case 4: {
            const auto& v = std::get<4>(value);
            return "Due { date: " + debug_time(v.date) + ", has_time: " + debug_bool(v.has_time) +
                   " }";
        }
        case 5: {
            const auto& v = std::get<5>(value);
            return std::string("Completion { done: ") + debug_bool(v.done) +
                   ", completed_at: " + debug_time(v.completed_at) + " }";
        }
        default: {
            const auto& v = std::get<6>(value);
            return std::string("Alarm { enabled: ") + debug_bool(v.enabled) +
                   ", date: " + debug_time(v.date) + " }";
        }
    }
}

std::span<const RegisterSpec> schema_of(DocType doc) noexcept {
    if (doc.is_note()) return kNoteRegisters;
    if (doc.is_category()) return kCategoryRegisters;
    if (doc.is_settings()) return kSettingsRegisters;
    // A document type that is none of the three gets an empty span, so a loop over its registers
    // does nothing.
    return {};
}

std::string SettingError::message() const {
    // An empty holds means the name matched no setting; otherwise it is the kind the table
    // expects.
    if (!holds) return "not a synced setting";
    return std::string("the setting holds ") + value_kind_name(*holds) + ", not " +
           value_kind_name(offered);
}

quorvane_support::Result<RegisterSpec, SettingError> check_setting(std::string_view name,
                                                                   const RegisterValue& value) {
    // Names are compared exactly, case included. Offering a Bool for noteFont fails with "the
    // setting holds Text, not Bool", while an unknown name runs off the end of the loop and fails
    // with no held kind.
    for (const auto& spec : kSettingsRegisters) {
        if (spec.name != name) continue;
        if (spec.kind != value.kind()) {
            return quorvane_support::fail(SettingError{spec.kind, value.kind()});
        }
        return spec;
    }
    return quorvane_support::fail(SettingError{std::nullopt, value.kind()});
}

}  // namespace quorvane_sync
