// The parser's shared types: the configuration of a parse, the user's keyword
// set, entry kinds, recognised tokens and the result of a parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvane_parser/calendar.hpp"

namespace quorvane_parser::types {

using calendar::ZonedDateTime;

enum class EntryKind : std::uint8_t { Note = 0, Reminder = 1, Todo = 2 };

// How an all-numeric date such as 3/4 is read.
enum class NumericOrder : std::uint8_t { Dmy = 0, Mdy = 1, Ymd = 2 };

struct ParseConfig {
    ZonedDateTime now;
    std::uint32_t morning_hour = 9;
    std::uint32_t midday_hour = 12;
    std::uint32_t evening_hour = 18;
    std::uint32_t reminder_hour = 9;
    std::uint32_t reminder_minute = 7;
    bool suppress_type = false;
    bool suppress_category = false;
    bool suppress_date = false;
    bool established_kind = false;
    bool established_category = false;
    bool honor_quote_shields = true;
    bool bake_default_time = true;
    NumericOrder numeric_order = NumericOrder::Dmy;

    // A configuration at the wall-clock time `local` ("%Y-%m-%dT%H:%M:%S") in
    // the IANA zone `zone`, every other field at its default. None for a
    // malformed text, an unknown zone or a local time the zone skips; a
    // repeated local time takes the earlier instant.
    static std::optional<ParseConfig> at(std::string_view local, std::string_view zone);
};

// The words of the user that the parser recognises. Keys are lower-cased
// with the full Unicode lower-case mapping.
struct KeywordSet {
    std::unordered_map<std::string, EntryKind> type_shortcuts;
    std::unordered_map<std::string, std::string> category_shortcuts;
    std::unordered_map<std::string, std::string> category_names;

    // Stores the lower-cased word (not trimmed) with `kind`, replacing an
    // earlier entry of the same word.
    void add_type_shortcut(std::string_view word, EntryKind kind);

    std::optional<EntryKind> type_shortcut(std::string_view word) const;
    std::optional<std::string> category_shortcut(std::string_view word) const;

    // (name, category id), longest name in bytes first, equal lengths in
    // ascending byte order.
    std::vector<std::pair<std::string, std::string>> category_names_longest_first() const;
};

enum class TokenRole : std::uint8_t { Type = 0, Category = 1, Date = 2, Time = 3 };

struct ParsedToken {
    std::string text;  // the line's text under the span, as typed
    std::optional<std::string> category_id;
    std::size_t start = 0;  // byte offsets into the parsed line, half-open
    std::size_t end = 0;
    TokenRole role = TokenRole::Type;

    friend bool operator==(const ParsedToken&, const ParsedToken&) = default;
};

struct ParseResult {
    std::string message;
    std::vector<ParsedToken> tokens;
    std::optional<std::string> category_id;
    std::optional<std::string> stripped_text;
    std::optional<ZonedDateTime> due;
    bool has_time = false;
    bool needs_time_prompt = false;
    EntryKind kind = EntryKind::Note;

    // The slice of `line` under the first Date token; none without one (or
    // when the token's span does not lie inside `line`).
    std::optional<std::string> date_source_text(std::string_view line) const;
};

// Full Unicode lower-casing, as the keyword set stores and probes its keys.
std::string lower(std::string_view text);

}  // namespace quorvane_parser::types
