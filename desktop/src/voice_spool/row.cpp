/*
 * Converts a take's row to and from JSON text, resets the marks that hold it back and supplies the
 * clock for its times. parse_row passes each key of the parsed object to read_field, which picks a
 * typed reader, and a single refusal discards the whole row. serialize_row must use the same key
 * names as read_field: a key missing there is skipped as unknown and its value is lost on the next
 * read. The reset methods build on one another and change memory only, so the caller has to save
 * the row.
 */
#include "voice_spool/row.hpp"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::voice_spool {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

bool read_text(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_optional_text(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

// nlohmann::json keeps a parsed non-negative integer as unsigned, so that form is tested first and
// its upper bound checked before the cast: 9223372036854775808 is refused instead of turning
// negative.
bool read_i64(const json& v, std::int64_t& out) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    // Negative integers arrive here; a number with a fraction or exponent, such as 1.0, is a float
    // and is refused.
    if (!v.is_number_integer()) return false;
    out = v.get<std::int64_t>();
    return true;
}

// A negative number is stored as signed and so fails the first test; 4294967296 passes that one
// and fails the range check.
bool read_u32(const json& v, std::uint32_t& out) {
    if (!v.is_number_unsigned()) return false;
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(u);
    return true;
}

bool read_bool(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_field(std::string_view key, const json& v, Row& row) {
    if (key == "id") return read_text(v, row.id);
    if (key == "startedAtMs") return read_i64(v, row.started_at_ms);
    if (key == "language") return read_optional_text(v, row.language);
    if (key == "vocabulary") return read_text(v, row.vocabulary);
    if (key == "route") {
        // Comparing with a string is false for a JSON value of another type, so a number or null
        // ends in the refusal too.
        if (v == "device") row.route = Route::Device;
        else if (v == "cloud") row.route = Route::Cloud;
        else return false;
        return true;
    }
    if (key == "source") return read_optional_text(v, row.source);
    if (key == "attempt") return read_u32(v, row.attempt);
    if (key == "refusals") return read_u32(v, row.refusals);
    if (key == "notBeforeMs") {
        if (v.is_null()) {
            row.not_before_ms.reset();
            return true;
        }
        std::int64_t t = 0;
        if (!read_i64(v, t)) return false;
        row.not_before_ms = t;
        return true;
    }
    if (key == "decodeStarts") return read_u32(v, row.decode_starts);
    if (key == "setAside") return read_bool(v, row.set_aside);
    if (key == "blanks") return read_u32(v, row.blanks);
    if (key == "blankWaits") return read_bool(v, row.blank_waits);
    if (key == "told") {
        if (!v.is_array()) return false;
        row.told.clear();
        for (const auto& e : v) {
            if (!e.is_string()) return false;
            row.told.push_back(e.get<std::string>());
        }
        return true;
    }
    if (key == "transcript") return read_optional_text(v, row.transcript);
    if (key == "transcriptLanguage") return read_optional_text(v, row.transcript_language);
    if (key == "transcriptModel") return read_optional_text(v, row.transcript_model);
    if (key == "recording") return read_bool(v, row.recording);
    return true;  // a key of a newer build
}

}  // namespace

std::string serialize_row(const Row& row) {
    // ordered_json keeps the order of insertion, so the order of these assignments is the order of
    // keys in the file; plain json would sort them by name.
    ordered_json j;
    j["id"] = row.id;
    j["startedAtMs"] = row.started_at_ms;
    j["language"] = optional_text(row.language);
    j["vocabulary"] = row.vocabulary;
    j["route"] = row.route == Route::Cloud ? "cloud" : "device";
    j["source"] = optional_text(row.source);
    j["attempt"] = row.attempt;
    j["refusals"] = row.refusals;
    j["notBeforeMs"] = row.not_before_ms ? ordered_json(*row.not_before_ms) : ordered_json(nullptr);
    j["decodeStarts"] = row.decode_starts;
    j["setAside"] = row.set_aside;
    j["blanks"] = row.blanks;
    j["blankWaits"] = row.blank_waits;
    j["told"] = row.told;
    j["transcript"] = optional_text(row.transcript);
    j["transcriptLanguage"] = optional_text(row.transcript_language);
    j["transcriptModel"] = optional_text(row.transcript_model);
    j["recording"] = row.recording;
    // An indent of -1 gives a single line. The replace handler matters because the default one
    // throws on invalid UTF-8.
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The row starts from its defaults and is filled key by key. {"attempt":2} gives a row with an
// empty id, as no key is required here, while {"attempt":-1} gives nothing.
std::optional<Row> parse_row(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Row row;
    for (const auto& [key, value] : parsed->items())
        if (!read_field(key, value, row)) return std::nullopt;
    return row;
}

void Row::forget_set_aside_told() {
    std::erase(told, "setAside");
}

// The count of blanks, the transcript and the "told" notices other than "setAside" stay.
void Row::clear_set_aside() {
    set_aside = false;
    blank_waits = false;
    attempt = 0;
    refusals = 0;
    not_before_ms.reset();
    decode_starts = 0;
    forget_set_aside_told();
}

void Row::move_to_device() {
    clear_set_aside();
    route = Route::Device;
}

// Rows outlive the process, so their times need the wall clock; a steady clock's zero point means
// nothing after a restart.
std::int64_t now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms > 0 ? ms : 0;
}

}  // namespace quorvane::voice_spool
