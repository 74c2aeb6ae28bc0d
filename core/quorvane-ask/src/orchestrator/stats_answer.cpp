/*
 * Turns the figures of an executed plan into one localized line and wraps it in an answer.
 * stats_answer visits the stats variant with Line, whose overload for the held alternative picks
 * the template, and the same line then leads the entry list when the retrieval kept entries. Only
 * the count measure goes back to the question's text, to learn whether it asked for one kind of
 * entry or for events.
 */
#include "localization/render.hpp"
#include "orchestrator/answer_texts.hpp"
#include "orchestrator/route_parts.hpp"
#include "orchestrator/stated_dates.hpp"
#include "orchestrator/structural_answers.hpp"
#include "planner/aggregate.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace quorvane_ask::orchestrator {

namespace {

namespace loc = localization;
using planner::AggregateMeasure;

// Visitor over the stats variant. It holds references and a view, so it must not outlive the
// std::visit call it is built for.
struct Line {
    const AskSettings& settings;
    const Retrieval& retrieval;
    std::string_view question;

    AskLanguage lang() const { return retrieval.language; }
    std::string date(quorvane_storage::domain::Timestamp at) const {
        return stated_date(settings, at, lang());
    }

    std::string operator()(const stats::NotebookTotal& s) const {
        return s.notes > 0 ? loc::notebook_total(s.notes, lang()) : texts::notebook_empty(lang());
    }
    // Joins the categories in the order given, so two of them with 3 and 1 notes read "Work (3),
    // Home (1)".
    std::string operator()(const stats::NotebookCategories& s) const {
        if (s.categories.empty()) return texts::notebook_no_categories(lang());
        std::string list;
        for (const CategoryCount& c : s.categories) {
            if (!list.empty()) list += ", ";
            list += c.name + " (" + std::to_string(c.notes) + ")";
        }
        return texts::notebook_categories(list, lang());
    }
    std::string operator()(const stats::NotebookStarted& s) const {
        if (!s.first_note) return texts::notebook_empty(lang());
        return loc::notebook_started(date(*s.first_note), s.notes, lang());
    }
    // The first four measures are answered from the retrieved entries and never read matches;
    // Count leaves the switch and is answered from matches alone.
    std::string operator()(const stats::Aggregate& s) const {
        const auto& entries = retrieval.entries;
        switch (s.measure) {
            case AggregateMeasure::Last:
            case AggregateMeasure::First:
                // front() needs a non-empty list. Both measures date the answer by the first entry
                // alone, so the execution's order decides which note is named.
                if (entries.empty()) return loc::aggregate_empty(s.topic, lang());
                return s.measure == AggregateMeasure::Last
                           ? loc::aggregate_last(date(entries.front().createdAt), s.topic, lang())
                           : loc::aggregate_first(date(entries.front().createdAt), s.topic, lang());
            case AggregateMeasure::Before:
            case AggregateMeasure::After:
                if (entries.empty()) return loc::aggregate_empty(s.topic, lang());
                return s.measure == AggregateMeasure::Before
                           ? loc::aggregate_before(s.topic, lang())
                           : loc::aggregate_after(s.topic, lang());
            case AggregateMeasure::Count:
                break;
        }
        // The question is parsed again because the stats carry the topic but not the kind the
        // question asked for.
        const auto scope = planner::v2::aggregate_scope(
            question, s.topic, settings.categories, routes::zoned_now(settings),
            date::weekday{settings.week_start.c_encoding()});
        const auto kind = !scope.kind ? loc::KindFilter::None
                          : *scope.kind == planner::category::KindFilter::Reminder
                              ? loc::KindFilter::Reminders
                              : loc::KindFilter::Todos;
        // Zero is settled before the count templates, and the kind is kept in the line: no match
        // for a reminder question is worded as no reminders, not as no notes.
        if (s.matches == 0) {
            return kind == loc::KindFilter::None
                       ? loc::aggregate_empty(s.topic, lang())
                       : loc::aggregate_empty_of_kind(s.topic, kind, lang());
        }
        if (kind != loc::KindFilter::None) {
            return loc::aggregate_count_of_kind(s.matches, s.topic, kind, lang());
        }
        // Reached only without a kind filter, so a question naming reminders or to-dos is never
        // worded as a count of events.
        return planner::v2::counts_events(question)
                   ? loc::aggregate_count_of_events(s.matches, s.topic, lang())
                   : loc::aggregate_count(s.matches, s.topic, lang());
    }
};

}  // namespace

AskAnswer stats_answer(const AskSettings& settings, const Retrieval& retrieval,
                       std::string_view question) {
    if (!retrieval.stats) return AskAnswer::make("");
    std::string line = std::visit(Line{settings, retrieval, question}, *retrieval.stats);
    AskAnswer answer = AskAnswer::make(line, {}, retrieval.entries);
    // The line was copied into the answer above, which is why it can be moved into the lead here.
    if (!retrieval.entries.empty()) {
        answer.list = retrieval.entries;
        answer.list_lead = std::move(line);
    }
    answer.stats = retrieval.stats;
    return answer;
}

}  // namespace quorvane_ask::orchestrator
