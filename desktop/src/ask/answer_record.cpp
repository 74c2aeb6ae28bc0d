/*
 * Converts a finished pipeline answer into the record the page receives, and builds a smaller
 * record directly from a retrieval when the user has to sign in. answer_dto is the main path: it
 * copies the plain fields and hands entries, evidence, coverage and statistics to the helpers
 * above it. needs_auth_answer shares only the entry conversion and the route lookup. Nothing here
 * keeps state, so each function depends on its arguments alone.
 */
#include "ask/answer_record.hpp"

#include <unicode/uchar.h>

#include <array>
#include <map>
#include <quorvane_ask/ask.hpp>
#include <quorvane_support/utf8.hpp>

#include "dto/convert.hpp"
#include "dto/instant.hpp"

namespace quorvane::ask {

namespace orchestrator = quorvane_ask::orchestrator;

// Indexes 0 to 13 are cast as they stand; 14 or 200 becomes 0, so the cast never yields a value
// beyond the last route. The constant has to grow together with the RouteName enumeration, or a
// new route would be reported under the name of route 0.
std::string_view route_name_at(std::uint8_t index) {
    constexpr std::uint8_t routes = 14;
    return quorvane_ask::route_wire_name(
        static_cast<quorvane_ask::RouteName>(index < routes ? index : 0));
}

namespace {

std::string_view measure_name(quorvane_ask::planner::AggregateMeasure measure) {
    // The enumerator's value is the array index, so the names must stay in the enumeration's
    // order.
    constexpr std::array<std::string_view, 5> names = {"count", "last", "first", "before", "after"};
    return names[static_cast<std::size_t>(measure)];
}

// Empty text counts as blank. The loop advances by the decoded length, so a multi-byte space such
// as U+3000, three bytes in UTF-8, is judged as one character.
bool blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (!u_isUWhiteSpace(static_cast<UChar32>(d.scalar))) return false;
        at += d.length;
    }
    return true;
}

// True only for a not-found refusal whose coverage still offers a "see all" with visible text. An
// answer that is no refusal has no kind to match and gives false.
bool no_quick_answer(const quorvane_ask::AskAnswer& answer) {
    return answer.refusal_kind() == quorvane_ask::RefusalKind::NotFound && answer.coverage &&
           answer.coverage->see_all && !blank(answer.coverage->see_all->text);
}

}  // namespace

namespace inner {

std::vector<dto::EntryDto> entry_dtos(const std::vector<quorvane_ask::Entry>& entries) {
    std::vector<dto::EntryDto> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(dto::from_core(e));
    return out;
}

std::vector<EvidenceDto> host_evidence(
    const std::vector<quorvane_ask::composer::Citation>& citations,
    const std::vector<quorvane_ask::composer::EvidenceLine>& lines) {
    std::map<std::uint32_t, std::string> cited;
    for (const auto& c : citations) cited[c.number] = c.entry_id.text();
    std::vector<EvidenceDto> out;
    for (const auto& line : lines) {
        if (!line.verified) continue;
        EvidenceDto e{line.number, line.quote, line.fact, std::nullopt};
        // A verified line whose number has no citation is still sent, with no entry id.
        if (auto found = cited.find(line.number); found != cited.end()) e.entry_id = found->second;
        out.push_back(std::move(e));
    }
    return out;
}

StatsDto stats_dto(const orchestrator::AskStats& stats) {
    namespace s = orchestrator::stats;
    return std::visit(
        [](const auto& value) -> StatsDto {
            using S = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<S, s::Aggregate>) {
                return stats_dto::Aggregate{std::string(measure_name(value.measure)), value.topic,
                                            value.matches};
            } else if constexpr (std::is_same_v<S, s::NotebookTotal>) {
                return stats_dto::NotebookTotal{value.notes};
            } else if constexpr (std::is_same_v<S, s::NotebookCategories>) {
                stats_dto::NotebookCategories out;
                for (const auto& c : value.categories) out.categories.push_back({c.name, c.notes});
                return out;
            } else {
                // Whatever alternative the branches above do not name lands here, so a new
                // statistics type needs its own branch before this one.
                stats_dto::NotebookStarted out;
                if (value.first_note) out.first_note = dto::format_utc_millis(*value.first_note);
                out.notes = value.notes;
                return out;
            }
        },
        stats);
}

CoverageDto coverage_dto(const orchestrator::Coverage& c) {
    CoverageDto out;
    out.kind = std::string(orchestrator::coverage_wire_name(c.kind));
    out.searched = saturating_u32(c.searched);
    out.relevant = saturating_u32(c.relevant);
    out.shown = saturating_u32(c.shown);
    out.cut = c.cut;
    out.line = c.line;
    if (c.see_all) {
        const auto& scope = c.see_all->scope;
        // The inner braces fill the scope by position; the values must follow the order in which
        // its fields are declared.
        out.see_all = SeeAllDto{saturating_u32(c.see_all->count),
                                c.see_all->text,
                                {scope.terms, std::string(quorvane_ask::code(scope.language)),
                                 scope.rail_query, scope.model_version, scope.category_id}};
    }
    return out;
}

AnswerDto answer_dto(const quorvane_ask::AskAnswer& a, std::uint8_t route,
                     quorvane_ask::AskLanguage language) {
    AnswerDto out;
    out.text = a.text;
    out.needs_auth = a.needs_auth;
    out.from_conversation = a.from_conversation;
    out.by_service = a.written_by_service;
    // The presence of the list decides, not its size: an empty list still marks a list answer. The
    // entries go to either list or sources, never to both.
    if (a.list) {
        out.is_list = true;
        out.list = entry_dtos(*a.list);
    } else {
        out.sources = entry_dtos(a.sources);
    }
    out.list_lead = a.list_lead;
    out.follow_ups = a.follow_ups;
    out.closest = entry_dtos(a.closest);
    out.possibly_related = entry_dtos(a.possibly_related);
    out.clarify = a.clarify;
    out.clarify_options = a.clarify_options;
    out.corrected_query = a.corrected_query;
    out.is_refusal = a.is_refusal();
    if (auto kind = a.refusal_kind()) out.refusal_kind = std::string(refusal_wire_name(*kind));
    // Any notice at all is sent as this one word.
    if (a.notice) out.notice = "modelUnavailable";
    out.no_quick_answer = no_quick_answer(a);
    if (a.unhonoured_scope) out.unhonoured_scope = a.unhonoured_scope->text;
    if (a.save_offer)
        out.save_as_reminder = CaptureOfferDto{a.save_offer->text, a.save_offer->kind};
    out.evidence = host_evidence(a.citations, a.evidence);
    for (const auto& span : a.unverified_spans)
        out.unverified_spans.push_back({saturating_u32(span.start), saturating_u32(span.end)});
    if (a.coverage) out.coverage = coverage_dto(*a.coverage);
    // Found by comparing the text with the offline sentence in `language`; if the caller passes a
    // language other than the one the sentence was written in, the flag stays false.
    out.offline = a.text == quorvane_ask::localization::offline(language);
    out.route = std::string(route_name_at(route));
    out.language = std::string(quorvane_ask::code(language));
    if (a.stats) out.stats = stats_dto(*a.stats);
    AskCountsDto counts;
    // This is the route the answer itself reports, while out.route comes from the caller's index,
    // so the two can differ.
    if (a.route_name) counts.answered_route = std::string(route_wire_name(*a.route_name));
    if (a.coverage) {
        counts.pool = saturating_u32(a.coverage->pool);
        counts.corpus = saturating_u32(a.coverage->scope_count);
    }
    // Counts every line, including those host_evidence dropped. With five lines of which three are
    // verified, this is 5, evidence_verified is 3 and out.evidence holds three items.
    counts.evidence_lines = saturating_u32(a.evidence.size());
    std::uint64_t verified = 0;
    for (const auto& line : a.evidence) verified += line.verified;
    counts.evidence_verified = saturating_u32(verified);
    out.counts = counts;
    return out;
}

// Does not pass through answer_dto, so every field not set here, the counts and coverage among
// them, keeps its default.
AnswerDto needs_auth_answer(const orchestrator::Retrieval& retrieval, std::uint8_t route) {
    AnswerDto out;
    out.text = quorvane_ask::localization::signed_out(retrieval.language);
    out.needs_auth = true;
    out.possibly_related = entry_dtos(retrieval.entries);
    out.route = std::string(route_name_at(route));
    out.language = std::string(quorvane_ask::code(retrieval.language));
    return out;
}

}  // namespace inner

}  // namespace quorvane::ask
