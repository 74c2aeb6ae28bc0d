// What a synced record is: its kind and its identifier.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "quorvane_storage/domain.hpp"

namespace quorvane_sync {

// The kind of a record. Codes 1-3 are the kinds this version knows; every
// other byte reads as an unknown kind that keeps its code, so records of kinds
// added later pass through unchanged.
class DocType {
public:
    enum class Known : std::uint8_t { Note = 1, Category = 2, Settings = 3 };

    static constexpr DocType note() noexcept { return DocType(1); }
    static constexpr DocType category() noexcept { return DocType(2); }
    static constexpr DocType settings() noexcept { return DocType(3); }
    // Never fails: 1, 2 and 3 give the known kinds, anything else Unknown(code).
    static constexpr DocType from_code(std::uint8_t code) noexcept { return DocType(code); }

    constexpr std::uint8_t code() const noexcept { return code_; }
    constexpr bool is_known() const noexcept { return code_ >= 1 && code_ <= 3; }
    constexpr bool is_note() const noexcept { return code_ == 1; }
    constexpr bool is_category() const noexcept { return code_ == 2; }
    constexpr bool is_settings() const noexcept { return code_ == 3; }

    // Ordered by code: an unknown kind sorts by its raw code among the known.
    friend constexpr auto operator<=>(DocType, DocType) = default;

    // "Note", "Category", "Settings" or "Unknown(9)".
    std::string debug() const;

private:
    constexpr explicit DocType(std::uint8_t code) noexcept : code_(code) {}
    std::uint8_t code_;
};

// A record's identifier: a note's entry id, a category's id, or the fixed id
// of the one settings record.
class RecordId {
public:
    using Uuid = quorvane_storage::domain::Uuid;

    explicit RecordId(Uuid id) : id_(std::move(id)) {}
    static std::optional<RecordId> parse(std::string_view text);
    static RecordId settings_singleton();

    const Uuid& uuid() const noexcept { return id_; }
    const std::string& text() const noexcept { return id_.text(); }

    // By text, byte by byte.
    friend bool operator==(const RecordId&, const RecordId&) = default;
    friend auto operator<=>(const RecordId&, const RecordId&) = default;

private:
    Uuid id_;
};

// Records are keyed by identifier, then kind.
struct RecordKey {
    RecordId id;
    DocType doc;

    friend bool operator==(const RecordKey&, const RecordKey&) = default;
    friend auto operator<=>(const RecordKey&, const RecordKey&) = default;
};

// The kind of notebook row a damaged-row error names.
enum class NotebookRow { Note, Category };

}  // namespace quorvane_sync
