/*
 * Writes the answer record and the delta event as JSON for the page. `to_json` for an answer
 * builds the object key by key and hands nested parts to the small writers above it. The JSON type
 * keeps insertion order, so the order of the assignments is the order on the wire, and moving a
 * line changes the output. The `optional` helpers turn an absent value into null, which keeps
 * every key present.
 */
#include "ask/answer_dto.hpp"

#include <limits>

namespace quorvane::ask {

namespace {

using Json = nlohmann::ordered_json;

// `write` is called only when there is a value, so the writers never have to deal with absence.
template <class T, class Write>
Json optional(const std::optional<T>& value, Write&& write) {
    return value ? write(*value) : Json(nullptr);
}

Json optional(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json entries(const std::vector<dto::EntryDto>& list) {
    // Starts as an explicit array: a default JSON value is null, and an empty list would then be
    // written as null instead of [].
    Json out = Json::array();
    for (const auto& e : list) out.push_back(dto::to_json(e));
    return out;
}

Json strings(const std::vector<std::string>& list) {
    Json out = Json::array();
    for (const auto& s : list) out.push_back(s);
    return out;
}

Json scope_json(const dto::TopicScopeDto& s) {
    Json out = Json::object();
    out["terms"] = s.terms;
    out["language"] = s.language;
    out["railQuery"] = optional(s.rail_query);
    out["modelVersion"] = s.model_version;
    out["categoryId"] = optional(s.category_id);
    return out;
}

Json coverage_json(const CoverageDto& c) {
    Json out = Json::object();
    out["kind"] = c.kind;
    out["searched"] = c.searched;
    out["relevant"] = c.relevant;
    out["shown"] = c.shown;
    out["cut"] = c.cut;
    out["line"] = c.line;
    // Absent when there is nothing more to offer as a link; when present it carries the scope as a
    // nested object.
    out["seeAll"] = optional(c.see_all, [](const SeeAllDto& s) {
        Json all = Json::object();
        all["total"] = s.total;
        all["label"] = s.label;
        all["scope"] = scope_json(s.scope);
        return all;
    });
    return out;
}

// Each variant writes its own "kind" first and then only its own figures, so the page must read
// "kind" before the other keys.
Json stats_json(const StatsDto& stats) {
    Json out = Json::object();
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The visitor receives a const reference; `decay_t` strips that, as `is_same_v` would
            // otherwise match none of the types.
            if constexpr (std::is_same_v<S, stats_dto::Aggregate>) {
                out["kind"] = "aggregate";
                out["measure"] = s.measure;
                out["topic"] = s.topic;
                out["matches"] = s.matches;
            } else if constexpr (std::is_same_v<S, stats_dto::NotebookTotal>) {
                out["kind"] = "notebookTotal";
                out["notes"] = s.notes;
            } else if constexpr (std::is_same_v<S, stats_dto::NotebookCategories>) {
                out["kind"] = "notebookCategories";
                Json list = Json::array();
                for (const auto& c : s.categories) {
                    Json one = Json::object();
                    one["name"] = c.name;
                    one["notes"] = c.notes;
                    list.push_back(std::move(one));
                }
                out["categories"] = std::move(list);
            } else {
                // Reached by NotebookStarted, the one alternative left. A type added to `StatsDto`
                // would also land here, so it needs its own branch above.
                out["kind"] = "notebookStarted";
                out["firstNote"] = optional(s.first_note);
                out["notes"] = s.notes;
            }
        },
        stats);
    return out;
}

Json counts_json(const AskCountsDto& c) {
    Json out = Json::object();
    out["pool"] = c.pool;
    out["corpus"] = c.corpus;
    out["evidenceLines"] = c.evidence_lines;
    out["evidenceVerified"] = c.evidence_verified;
    out["clipped"] = c.clipped;
    out["answeredRoute"] = optional(c.answered_route);
    return out;
}

}  // namespace

// A bare cast would wrap: 4,294,967,296 would become 0, where this gives 4,294,967,295.
std::uint32_t saturating_u32(std::uint64_t value) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > most ? most : value);
}

Json to_json(const AnswerDto& a) {
    Json out = Json::object();
    out["needsAuth"] = a.needs_auth;
    out["needsConsent"] = a.needs_consent;
    out["isList"] = a.is_list;
    out["text"] = a.text;
    out["listLead"] = optional(a.list_lead);
    // Null and [] differ here: null means the answer has no list, [] means it has one without
    // entries.
    out["list"] = optional(a.list, entries);
    out["sources"] = entries(a.sources);
    out["followUps"] = strings(a.follow_ups);
    out["closest"] = entries(a.closest);
    out["possiblyRelated"] = entries(a.possibly_related);
    out["isRefusal"] = a.is_refusal;
    out["notice"] = optional(a.notice);
    out["refusalKind"] = optional(a.refusal_kind);
    out["noQuickAnswer"] = a.no_quick_answer;
    out["unhonouredScope"] = optional(a.unhonoured_scope);
    out["saveAsReminder"] = optional(a.save_as_reminder, [](const CaptureOfferDto& o) {
        Json offer = Json::object();
        offer["text"] = o.text;
        offer["kind"] = o.kind;
        return offer;
    });
    out["fromConversation"] = a.from_conversation;
    out["byService"] = a.by_service;
    out["clarify"] = optional(a.clarify);
    out["clarifyOptions"] = strings(a.clarify_options);
    out["correctedQuery"] = optional(a.corrected_query);
    // The array is created even without evidence, so the key holds [] in that case.
    Json evidence = Json::array();
    for (const auto& e : a.evidence) {
        Json line = Json::object();
        line["index"] = e.index;
        line["quote"] = e.quote;
        line["fact"] = e.fact;
        line["entryId"] = optional(e.entry_id);
        evidence.push_back(std::move(line));
    }
    out["evidence"] = std::move(evidence);
    Json spans = Json::array();
    for (const auto& s : a.unverified_spans) {
        Json span = Json::object();
        span["start"] = s.start;
        span["end"] = s.end;
        spans.push_back(std::move(span));
    }
    out["unverifiedSpans"] = std::move(spans);
    out["coverage"] = optional(a.coverage, coverage_json);
    // Three states reach the page: null when no busy service was recorded, an object with a number
    // when the wait is known, and an object whose "retryAfterSeconds" is null when it is not.
    out["upstreamBusy"] = optional(a.upstream_busy, [](const UpstreamBusyDto& b) {
        Json busy = Json::object();
        busy["retryAfterSeconds"] =
            b.retry_after_seconds ? Json(*b.retry_after_seconds) : Json(nullptr);
        return busy;
    });
    out["offline"] = a.offline;
    out["starterChip"] = optional(a.starter_chip);
    out["route"] = a.route;
    out["language"] = a.language;
    out["stats"] = optional(a.stats, stats_json);
    out["counts"] = optional(a.counts, counts_json);
    return out;
}

// The request id lets the page match the text to its question. Since the text is the whole answer
// so far, a later event makes up for one that was missed.
Json to_json(const AskDeltaEvent& event) {
    Json out = Json::object();
    out["requestId"] = event.request_id;
    out["text"] = event.text;
    return out;
}

}  // namespace quorvane::ask
