/*
 * Builds list answers in code: each entry becomes a bulleted line with its text and a date tag,
 * and a lead tells how many entries there are and how many are overdue. list_answer settles the
 * order once and uses it both for the plain text and for answer.list, so the two agree line by
 * line. Overdue is judged by local calendar day through prompt::day_gap, where a positive gap lies
 * in the past. follow_ups picks the suggested questions on its own, and list_answer only passes on
 * the ones found in its inputs.
 */
#include "composer/list.hpp"

#include <algorithm>

#include "composer/english_dates.hpp"
#include "quorvane_ask/dates/label.hpp"
#include "localization/labels.hpp"
#include "localization/render.hpp"
#include "quorvane_ask/localization/lines.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask::composer::list {
namespace {

constexpr std::size_t most_follow_ups = 3;

using Millis = date::local_time<std::chrono::milliseconds>;

// The due tag in a language other than English, from the due scope rows of
// the strings document and the language's date and time forms. A tag the
// document has no words for is none, and the line keeps the English one.
std::optional<std::string> translated_due_tag(const Entry& entry, const ZonedDateTime& now,
                                              AskLanguage language) {
    // English, undated and done entries give none here, which sends entry_line to the English
    // phrases.
    if (language == AskLanguage::En || !entry.dueDate || entry.done) return std::nullopt;
    const prompt::Timestamp due = *entry.dueDate;
    const Millis at = date::floor<std::chrono::milliseconds>(now.zone->to_local(due));
    const std::int64_t gap = prompt::day_gap(due, now);
    if (gap > 0) {
        // A past reminder or note isn't overdue, so only a past to-do gets the overdue wording.
        if (entry.kind != prompt::EntryKind::Todo) return std::nullopt;
        return localization::due_scope("overdue", language) + " — " +
               dates::label::month_day(at, language);
    }
    // The label is written in English because it is the key that due_scope looks up. A gap of 0
    // gives "due today", -1 gives "due tomorrow", and a gap of -4 gives "due" with the month and
    // day.
    std::string label = gap == 0    ? "due today"
                        : gap == -1 ? "due tomorrow"
                                    : "due " + english::month_day(now.zone->to_local(due));
    std::string tag = localization::due_scope(label, language);
    // A label that comes back unchanged has no translation. Leaving before the time is added
    // avoids English words next to a time in the other language's form.
    if (tag == label) return std::nullopt;
    if (entry.hasTime) tag += " " + dates::label::short_time(at, language);
    return tag;
}

std::string entry_line(const Entry& entry, const ZonedDateTime& now, const LineText& line,
                       AskLanguage language) {
    std::string tag;
    if (auto translated = translated_due_tag(entry, now, language)) {
        tag = std::move(*translated);
    } else if (entry.dueDate) {
        tag = prompt::due_phrase(*entry.dueDate, entry.hasTime, entry.done, entry.kind, now);
    } else {
        tag = "noted " + english::month_day(now.zone->to_local(entry.createdAt));
    }
    // Only the entry's own text is shortened. The tag is added afterwards, so a long note can't
    // push its date off the line.
    return "• " + prompt::annotation_safe_truncation(line(entry)) + " — " + tag;
}

// An explicit flag wins. Otherwise the start of the scope is compared with the overdue wording in
// inputs.language, so a scope written in another language would not be recognised.
bool is_overdue_list(const ListInputs& inputs) {
    if (inputs.overdue) return *inputs.overdue;
    if (!inputs.scope) return false;
    return inputs.scope->starts_with(localization::due_scope("overdue", inputs.language));
}

// Counts above the signed maximum are clamped, because a plain cast would turn them negative.
std::int64_t signed_count(std::uint64_t n) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
}

}  // namespace

ListInputs ListInputs::with_follow_ups(ListInputs inputs, std::vector<std::string> follow_ups) {
    inputs.follow_ups = std::move(follow_ups);
    return inputs;
}

bool is_overdue(const Entry& entry, const ZonedDateTime& now) {
    if (entry.kind != prompt::EntryKind::Todo || entry.done || !entry.dueDate) return false;
    return prompt::day_gap(*entry.dueDate, now) > 0;
}

// The two passes use the same test and the same now, so each entry lands on exactly one side and
// none is lost or repeated.
std::vector<Entry> overdue_first(std::span<const Entry> entries, const ZonedDateTime& now) {
    std::vector<Entry> ordered;
    ordered.reserve(entries.size());
    for (const Entry& entry : entries) {
        if (is_overdue(entry, now)) ordered.push_back(entry);
    }
    for (const Entry& entry : entries) {
        if (!is_overdue(entry, now)) ordered.push_back(entry);
    }
    return ordered;
}

std::string list_plain_text(std::span<const Entry> entries, const ZonedDateTime& now,
                            const LineText& line, AskLanguage language) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += "\n";
        text += entry_line(entries[i], now, line, language);
    }
    return text;
}

AskAnswer list_answer(const ListInputs& inputs) {
    // A copy, because the inputs only borrow their entries while the answer keeps the list.
    std::vector<Entry> ordered = inputs.keep_order
                                     ? std::vector<Entry>(inputs.entries.begin(), inputs.entries.end())
                                     : overdue_first(inputs.entries, inputs.now);
    const bool overdue_list = is_overdue_list(inputs);
    std::optional<std::string> lead;
    // An empty list gets no lead at all.
    if (!ordered.empty()) {
        const auto n = static_cast<std::int64_t>(ordered.size());
        const bool scoped = inputs.scope && !inputs.scope->empty();
        // This lead is for a list that shows only part of what matched: with 5 entries and a total
        // of 12, m is 5 and n is 12. When the total equals the list, the plain count below is
        // enough.
        if (scoped && inputs.total && inputs.total->total > ordered.size()) {
            std::string line = localization::read_all_line(
                localization::picks::lead_of_total, inputs.language,
                {{"m", n}, {"n", signed_count(inputs.total->total)}},
                {{"scope", std::string(*inputs.scope)}});
            // The overdue count here covers the whole total, including entries not shown. A list
            // that is itself about overdue items passes 0, since its scope already says so.
            localization::push_overdue_tail(
                line, overdue_list ? 0 : signed_count(inputs.total->overdue), inputs.language);
            lead = std::move(line);
        } else {
            std::int64_t overdue = 0;
            if (!overdue_list) {
                // With no larger total to quote, the count comes from the entries at hand.
                overdue = std::count_if(ordered.begin(), ordered.end(),
                                        [&](const Entry& e) { return is_overdue(e, inputs.now); });
            }
            std::optional<std::string> scope;
            if (inputs.scope) scope = std::string(*inputs.scope);
            lead = localization::lead(n, scope, overdue, inputs.language);
        }
    }
    const ZonedDateTime now = inputs.now;
    const LineText annotated = [now](const Entry& e) { return prompt::annotated_text(e, now); };
    AskAnswer answer = AskAnswer::make(
        list_plain_text(ordered, inputs.now, inputs.line ? *inputs.line : annotated,
                        inputs.language));
    answer.list = std::move(ordered);
    answer.list_lead = std::move(lead);
    answer.follow_ups = inputs.follow_ups;
    return answer;
}

// Offers chips in a fixed priority: overdue, due this week, still open, finished this week, then
// the week summary. The first four need a non-zero count and are left out for the kinds of list
// that make them redundant. The summary has no condition, so the result is never empty.
std::vector<std::string> follow_ups(ListKind kind, const types::AskListCounts& counts,
                                    AskLanguage language, bool covers_overdue,
                                    bool skip_still_open) {
    const localization::ChipSet& chips = localization::pack().chip_set.rows.get(language);
    std::vector<std::string> offered;
    if (counts.overdue > 0 && kind != ListKind::Briefing &&
        !(kind == ListKind::DueOrReminders && covers_overdue)) {
        offered.push_back(chips.overdue);
    }
    if (counts.due_this_week > 0 && kind != ListKind::DueOrReminders) {
        offered.push_back(chips.due_this_week);
    }
    if (counts.open > 0 && kind != ListKind::Briefing && !skip_still_open) {
        offered.push_back(chips.still_open);
    }
    if (counts.finished_this_week > 0 && kind != ListKind::Completed) {
        offered.push_back(chips.finished_this_week);
    }
    offered.push_back(chips.summarize_week);
    // Cutting from the end drops the lowest priorities. For RecentNotes with all four counts
    // non-zero and no skip, five chips are offered, and finished this week and the summary go.
    if (offered.size() > most_follow_ups) offered.resize(most_follow_ups);
    return offered;
}

}  // namespace quorvane_ask::composer::list
