// AnswerDto: the page's record of one answer, the reply of "ask_answer".
// Every key is always written, in a fixed order, as compact JSON: an absent
// option is null and an empty list is [], so the page never has to tell a
// missing key from an empty one. Counts the page reads as u32 saturate at
// 4,294,967,295 rather than wrap.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dto/document.hpp"
#include "dto/entry.hpp"

namespace quorvane::ask {

struct EvidenceDto {
    std::uint32_t index = 0;  // the note's number in the prompt
    std::string quote;
    std::string fact;
    std::optional<std::string> entry_id;
    bool operator==(const EvidenceDto&) const = default;
};

// A range of the answer text in grapheme clusters, as the page highlights.
struct ClaimSpanDto {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const ClaimSpanDto&) const = default;
};

struct SeeAllDto {
    std::uint32_t total = 0;
    std::string label;
    dto::TopicScopeDto scope;
    bool operator==(const SeeAllDto&) const = default;
};

struct CoverageDto {
    std::string kind;
    std::uint32_t searched = 0;
    std::uint32_t relevant = 0;
    std::uint32_t shown = 0;
    bool cut = false;
    std::string line;
    std::optional<SeeAllDto> see_all;
    bool operator==(const CoverageDto&) const = default;
};

struct CaptureOfferDto {
    std::string text;
    std::string kind;  // "note", "reminder" or "todo"
    bool operator==(const CaptureOfferDto&) const = default;
};

struct UpstreamBusyDto {
    std::optional<std::uint32_t> retry_after_seconds;
    bool operator==(const UpstreamBusyDto&) const = default;
};

struct CategoryCountDto {
    std::string name;
    std::int64_t notes = 0;
    bool operator==(const CategoryCountDto&) const = default;
};

// The figures of an aggregate or notebook answer; "kind" names the variant.
namespace stats_dto {
struct Aggregate {
    std::string measure;  // "count", "last", "first", "before", "after"
    std::string topic;
    std::int64_t matches = 0;
    bool operator==(const Aggregate&) const = default;
};
struct NotebookTotal {
    std::int64_t notes = 0;
    bool operator==(const NotebookTotal&) const = default;
};
struct NotebookCategories {
    std::vector<CategoryCountDto> categories;
    bool operator==(const NotebookCategories&) const = default;
};
struct NotebookStarted {
    std::optional<std::string> first_note;  // UTC, three fraction digits, "Z"
    std::int64_t notes = 0;
    bool operator==(const NotebookStarted&) const = default;
};
}  // namespace stats_dto
using StatsDto = std::variant<stats_dto::Aggregate, stats_dto::NotebookTotal,
                              stats_dto::NotebookCategories, stats_dto::NotebookStarted>;

struct AskCountsDto {
    std::uint32_t pool = 0;
    std::uint32_t corpus = 0;
    std::uint32_t evidence_lines = 0;
    std::uint32_t evidence_verified = 0;
    bool clipped = false;
    std::optional<std::string> answered_route;
    bool operator==(const AskCountsDto&) const = default;
};

struct AnswerDto {
    bool needs_auth = false;
    bool needs_consent = false;
    bool is_list = false;
    std::string text;
    std::optional<std::string> list_lead;
    std::optional<std::vector<dto::EntryDto>> list;
    std::vector<dto::EntryDto> sources;
    std::vector<std::string> follow_ups;
    std::vector<dto::EntryDto> closest;
    std::vector<dto::EntryDto> possibly_related;
    bool is_refusal = false;
    std::optional<std::string> notice;  // "modelUnavailable" or "needsPack"
    std::optional<std::string> refusal_kind;
    bool no_quick_answer = false;
    std::optional<std::string> unhonoured_scope;
    std::optional<CaptureOfferDto> save_as_reminder;
    bool from_conversation = false;
    bool by_service = false;  // the service's model wrote the text
    std::optional<std::string> clarify;
    std::vector<std::string> clarify_options;
    std::optional<std::string> corrected_query;
    std::vector<EvidenceDto> evidence;
    std::vector<ClaimSpanDto> unverified_spans;
    std::optional<CoverageDto> coverage;
    std::optional<UpstreamBusyDto> upstream_busy;
    bool offline = false;
    std::optional<std::string> starter_chip;
    std::string route;
    std::string language;
    std::optional<StatsDto> stats;
    std::optional<AskCountsDto> counts;
    bool operator==(const AnswerDto&) const = default;
};

// The "ask:delta" payload: the whole visible answer text so far.
struct AskDeltaEvent {
    std::string request_id;
    std::string text;
};

// `value` clamped into u32.
std::uint32_t saturating_u32(std::uint64_t value);

nlohmann::ordered_json to_json(const AnswerDto& answer);
nlohmann::ordered_json to_json(const AskDeltaEvent& event);

}  // namespace quorvane::ask
