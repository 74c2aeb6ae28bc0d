// The records the dictation history exchanges with the rest of dictation:
// a finished take going in, a stored take coming out (and its JSON form for
// the page), the keyset cursor of a page and what re-running clean-up
// writes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <quorvane_storage/dictation_history.hpp>
#include <quorvane_storage/domain.hpp>

namespace quorvane::dictation::history {

using quorvane_storage::domain::Timestamp;

// Where the speech model ran. Only the exact words "gpu" and "cpu" read back
// as themselves; anything else stored reads as unknown.
enum class SttBackend { Gpu, Cpu, Unknown };
std::string_view word_of(SttBackend backend) noexcept;
SttBackend backend_from_db(std::string_view stored) noexcept;

// How a take was delivered: the kind word and its optional reason.
struct DeliveryRecord {
    std::string kind;
    std::optional<std::string> reason;
};

struct NewTake {
    Timestamp created_at;
    std::string raw_text;
    std::string cleaned_text;
    std::string delivered_text;
    std::optional<std::string> app_bundle_id;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> language;
    std::string stt_model;
    SttBackend stt_backend = SttBackend::Unknown;
    std::uint32_t record_ms = 0;
    std::uint32_t transcribe_ms = 0;
    std::uint32_t cleanup_ms = 0;
    std::uint32_t deliver_ms = 0;
    DeliveryRecord delivery;
    std::string rules_text;
    std::optional<std::string> cleanup_provider;
    std::optional<std::string> cleanup_error;
    std::optional<std::string> guard_reason;
};

// One stored take.
struct Take {
    std::string id;
    std::int64_t created_at_ms = 0;
    std::string raw_text;
    std::string cleaned_text;
    std::string delivered_text;
    std::optional<std::string> app_bundle_id;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> language;
    std::string stt_model;
    SttBackend stt_backend = SttBackend::Unknown;
    std::uint32_t record_ms = 0;
    std::uint32_t transcribe_ms = 0;
    std::uint32_t cleanup_ms = 0;
    std::uint32_t deliver_ms = 0;
    DeliveryRecord delivery;
    std::optional<std::string> cleanup_provider;
    std::optional<std::string> cleanup_error;
    std::string rules_text;
    std::optional<std::string> guard_reason;
    bool starred = false;
    std::optional<std::string> saved_note_id;

    static Take from_row(quorvane_storage::dictation_history::HistoryRow row);
    // Every key always present, in the page's order; absent values null.
    nlohmann::ordered_json to_json() const;
};

// created_at as "2024-05-01T09:30:00.250Z"; a time outside the years 0000
// to 9999 shows as the Unix epoch.
std::string created_at_text(std::int64_t ms);

// The keyset position of a page: the createdAt text and id of the last take
// the caller has.
struct Cursor {
    std::string created_at;
    std::string id;
};

struct Rerun {
    std::string rules_text;
    std::string cleaned_text;
    std::optional<std::string> cleanup_provider;
    std::optional<std::string> guard_reason;
    std::optional<std::string> cleanup_error;
};

// Lower case, then the marks on Latin letters dropped: "Crème Brûlée" folds
// to "creme brulee", while marks on Cyrillic, Greek or Devanagari stay.
std::string fold(std::string_view text);

// The folded texts joined by U+001F, which no folded query holds, so a
// match never spans two of them.
std::string search_text(std::string_view raw, std::string_view cleaned, std::string_view delivered);

// A search query as a LIKE pattern (backslash escapes), or none when the
// query is empty once trimmed and folded.
std::optional<std::string> like_pattern(std::string_view query);
// The same query as a query of the history's trigram index, or none when
// it folds to fewer than three characters.
std::optional<std::string> index_query(std::string_view query);

// An RFC 4122 version-4 id in upper-case hex with hyphens, from 16 bytes.
std::string uuid_text(const quorvane_storage::Bytes& bytes);
// A new id from SQLite's random generator on `conn`.
quorvane_storage::StorageResult<std::string> mint_uuid(quorvane_storage::Connection& conn);

}  // namespace quorvane::dictation::history
