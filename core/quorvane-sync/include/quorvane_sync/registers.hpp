// The registers of every record kind: one last-writer-wins cell each, with a
// fixed tag and value kind that never change meaning between devices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"

namespace quorvane_sync {

// In ops a kind's value tag is its position plus one.
enum class ValueKind : std::uint8_t { Int, Bool, Text, OptUuid, Due, Completion, Alarm };

inline constexpr std::size_t kValueKindCount = 7;

// "Int", "Bool", "Text", "OptUuid", "Due", "Completion" or "Alarm".
const char* value_kind_name(ValueKind kind) noexcept;

using Time = quorvane_storage::domain::Timestamp;

struct DueValue {
    std::optional<Time> date;
    bool has_time = false;
    friend bool operator==(const DueValue&, const DueValue&) = default;
};

struct CompletionValue {
    bool done = false;
    std::optional<Time> completed_at;
    friend bool operator==(const CompletionValue&, const CompletionValue&) = default;
};

struct AlarmValue {
    bool enabled = false;
    std::optional<Time> date;
    friend bool operator==(const AlarmValue&, const AlarmValue&) = default;
};

// One register value; its kind is the alternative it holds, in ValueKind order.
struct RegisterValue {
    using Variant = std::variant<std::int64_t, bool, std::string,
                                 std::optional<quorvane_storage::domain::Uuid>, DueValue,
                                 CompletionValue, AlarmValue>;
    Variant value;

    static RegisterValue integer(std::int64_t v) { return {Variant(std::in_place_index<0>, v)}; }
    static RegisterValue boolean(bool v) { return {Variant(std::in_place_index<1>, v)}; }
    static RegisterValue text(std::string v) {
        return {Variant(std::in_place_index<2>, std::move(v))};
    }
    static RegisterValue opt_uuid(std::optional<quorvane_storage::domain::Uuid> v) {
        return {Variant(std::in_place_index<3>, std::move(v))};
    }
    static RegisterValue due(DueValue v) { return {Variant(std::in_place_index<4>, v)}; }
    static RegisterValue completion(CompletionValue v) {
        return {Variant(std::in_place_index<5>, v)};
    }
    static RegisterValue alarm(AlarmValue v) { return {Variant(std::in_place_index<6>, v)}; }

    ValueKind kind() const noexcept { return static_cast<ValueKind>(value.index()); }

    // The variant name with its content, for diagnostics.
    std::string debug() const;

    friend bool operator==(const RegisterValue&, const RegisterValue&) = default;
};

struct RegisterSpec {
    std::string_view name;
    std::span<const std::string_view> columns;
    std::uint8_t tag;
    ValueKind kind;
};

// The note's creation time and forget time: Int milliseconds since the epoch,
// outside the note's register table.
inline constexpr std::uint8_t kCreatedTag = 255;
inline constexpr std::uint8_t kForgetTag = 254;

// The registers of a kind in tag order; empty for an unknown kind.
std::span<const RegisterSpec> schema_of(DocType doc) noexcept;

// Why a settings write was refused: `holds` is the named setting's kind, or
// none when the name is not a synced setting; `offered` the value's kind.
struct SettingError {
    std::optional<ValueKind> holds;
    ValueKind offered;

    std::string message() const;
    friend bool operator==(const SettingError&, const SettingError&) = default;
};

// The spec of the named synced setting when `value` has its kind.
quorvane_support::Result<RegisterSpec, SettingError> check_setting(std::string_view name,
                                                                   const RegisterValue& value);

}  // namespace quorvane_sync
