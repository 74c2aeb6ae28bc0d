/*
 * Writes a parser result as the JSON object the page reads. Token ranges are converted first,
 * because that is the one step that can fail; after it the object is filled key by key, and
 * ordered_json keeps the keys in the order they are assigned.
 */
#include "parse/result_json.hpp"

#include <date/date.h>

#include "parse/ranges.hpp"

namespace quorvane::parse {
namespace {

namespace types = quorvane_parser::types;

const char* kind_word(types::EntryKind kind) {
    switch (kind) {
        case types::EntryKind::Note: return "note";
        case types::EntryKind::Reminder: return "reminder";
        case types::EntryKind::Todo: return "todo";
    }
    // Reached only by a value outside the enum; such a kind reads as a plain note.
    return "note";
}

const char* role_word(types::TokenRole role) {
    switch (role) {
        case types::TokenRole::Type: return "type";
        case types::TokenRole::Category: return "category";
        // The page makes no difference between a date token and a time token.
        case types::TokenRole::Date:
        case types::TokenRole::Time: return "datetime";
    }
    return "type";
}

// An absent value is written as null, so its key is still present in the object.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// The milliseconds type is what makes %T print three fractional digits: 00.123456 seconds become
// 00.123.
std::string utc_millis(const quorvane_parser::calendar::Instant& at) {
    // Finer digits are dropped, as every instant the page receives.
    return date::format("%FT%TZ", date::floor<std::chrono::milliseconds>(at));
}

quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> result_json(
    std::string_view raw, const types::ParseResult& reading,
    const std::optional<quorvane_parser::calendar::ZonedDateTime>& firing_due) {
    std::vector<ByteRange> bytes;
    bytes.reserve(reading.tokens.size());
    // One range per token in the same order; the loop below relies on that when it pairs ranges
    // and tokens by index.
    for (const auto& t : reading.tokens) bytes.push_back({t.start, t.end});
    auto ranges = to_utf16(raw, bytes);
    if (!ranges) return quorvane_support::fail(std::move(ranges).error());

    nlohmann::ordered_json tokens = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < reading.tokens.size(); ++i) {
        const auto& t = reading.tokens[i];
        nlohmann::ordered_json token;
        token["role"] = role_word(t.role);
        // A braced list of pairs that start with a string becomes a JSON object, not an array.
        token["range"] = {{"start", (*ranges)[i].start}, {"end", (*ranges)[i].end}};
        token["displayText"] = t.text;
        token["categoryId"] = or_null(t.category_id);
        tokens.push_back(std::move(token));
    }

    nlohmann::ordered_json out;
    out["kind"] = kind_word(reading.kind);
    out["categoryId"] = or_null(reading.category_id);
    // `due` is the moment the parser read, while "firingDueDate" below comes from the caller and
    // may be null when this one is set.
    out["dueDate"] = reading.due ? nlohmann::ordered_json(utc_millis(reading.due->utc)) : nullptr;
    out["hasTime"] = reading.has_time;
    out["message"] = reading.message;
    out["tokens"] = std::move(tokens);
    out["needsTimePrompt"] = reading.needs_time_prompt;
    out["strippedText"] = or_null(reading.stripped_text);
    out["firingDueDate"] = firing_due ? nlohmann::ordered_json(utc_millis(firing_due->utc)) : nullptr;
    return out;
}

}  // namespace quorvane::parse
