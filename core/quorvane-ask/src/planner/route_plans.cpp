/*
 * Tests the normalised question against the phrase lists and builds the due, completed and
 * reminder plans, with nullopt where a route does not apply. For recaps, `matched_recap_phrase`
 * gives an index that `recap_is_a_bare_time_recap` uses to remove the phrase and judge the rest.
 * `recap_period` chooses the time window, which `completed_plan` also uses. Windows are computed
 * from the `now` passed in, not from a clock read here.
 */
#include "planner/route_plans.hpp"

#include <algorithm>

#include "planner/bare_window.hpp"
#include "planner/completed_items.hpp"
#include "planner/conversation.hpp"
#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "planner/phrases.hpp"
#include "planner/recent_notes.hpp"
#include "planner/vocab.hpp"

namespace quorvane_ask::planner {

namespace {

using periods::Period;

// A plain substring search, so a row also matches inside a longer word. The pointer refers into
// `rows`, and its position there matters to `index_of_first`.
const std::string* first_contained(const std::vector<std::string>& rows, std::string_view n) {
    for (const auto& row : rows) {
        if (n.find(row) != std::string_view::npos) return &row;
    }
    return nullptr;
}

std::optional<std::size_t> index_of_first(const std::vector<std::string>& rows,
                                          std::string_view n) {
    const std::string* found = first_contained(rows, n);
    if (!found) return std::nullopt;
    return static_cast<std::size_t>(found - rows.data());
}

bool any_whole_phrase(const std::vector<std::string>& rows, std::string_view n) {
    return std::any_of(rows.begin(), rows.end(), [n](const std::string& row) {
        return normalize::contains_whole_phrase(row, n);
    });
}

// Local midnight as a UTC instant: in a zone two hours ahead of UTC, 5 May starts at 22:00 on 4
// May.
calendar::Instant start_of_today(const calendar::ZonedDateTime& now) {
    return calendar::resolve_local(now.zone, calendar::LocalDateTime{now.local_day()}).utc;
}

}  // namespace

plan::Due due(const Period& period) {
    return plan::Due{Period{"due " + period.label, period.start, period.end}};
}

bool mentions_open_work(std::string_view n) {
    return first_contained(phrases().open_work_phrases, n) != nullptr;
}

// Overdue cues are tested before a named period and win when both occur. Without either, the
// window is open-ended from the start of today, the same instant at which the overdue window ends.
std::optional<plan::Due> due_plan(std::string_view n, const calendar::ZonedDateTime& now,
                                  date::weekday first_weekday) {
    if (!first_contained(phrases().due_phrases, n)) return std::nullopt;
    if (first_contained(phrases().overdue_cues, n)) {
        return plan::Due{Period{"overdue", calendar::distant_past(), start_of_today(now)}};
    }
    if (const auto period = periods::period(n, now, first_weekday, true)) return due(*period);
    return plan::Due{Period{"coming up", start_of_today(now), calendar::distant_future()}};
}

std::optional<plan::Completed> completed_plan(std::string_view n,
                                              const calendar::ZonedDateTime& now,
                                              date::weekday first_weekday,
                                              const std::vector<ChatMessage>& history,
                                              const std::vector<AskCategoryRef>& categories) {
    const Phrases& p = phrases();
    if (!first_contained(p.completed_phrases, n) &&
        !any_whole_phrase(p.completed_whole_words.values, n)) {
        return std::nullopt;
    }
    // A question that names an object is left to other routes, even though a completed phrase
    // matched.
    if (status::completed_names_an_object(n, categories)) return std::nullopt;
    const std::string* recap = first_contained(p.recap_phrases, n);
    const auto dayparts = v2::completed_dayparts(recap ? std::optional(*recap) : std::nullopt,
                                                 status::completed_cue_languages(n), n);
    return plan::Completed{
        periods::recap_window(recap_period(dayparts, now, first_weekday, history), now)};
}

// Words of the matched row and of the category names are set aside; any content word left over
// means the question asks for more than the list. With row "my reminders" and a category "work",
// "my reminders work" passes, while "my reminders dentist" does not.
std::optional<plan::Reminders> reminder_list_plan(std::string_view n,
                                                  const std::vector<AskCategoryRef>& categories) {
    const std::string* row = first_contained(phrases().reminder_list_phrases, n);
    if (!row) return std::nullopt;
    std::set<std::string> excluded = normalize::tokens(*row);
    for (const auto& category : categories) {
        for (const auto& token : normalize::tokens(normalize::normalized_name(category.name))) {
            excluded.insert(token);
        }
    }
    if (normalize::has_content_words(n, excluded)) return std::nullopt;
    return plan::Reminders{};
}

std::optional<std::size_t> matched_recap_phrase(std::string_view n) {
    return index_of_first(phrases().recap_phrases, n);
}

// `index` must come from `matched_recap_phrase`, because the strippers and `recap_phrases` are
// read at the same position. An index past the end strips nothing and allows no extra words.
bool recap_is_a_bare_time_recap(std::string_view text, std::size_t index) {
    const auto& strippers = recap_strippers();
    const std::string stripped =
        index < strippers.size() ? strippers[index].replace_all(text, " ") : std::string(text);
    const auto& recap_phrases = phrases().recap_phrases;
    std::set<std::string> words;
    if (index < recap_phrases.size()) {
        const auto& scaffolding = v2::recap_scaffolding();
        if (const auto found = scaffolding.find(recap_phrases[index]); found != scaffolding.end()) {
            words = found->second;
        }
    }
    return bare_window::judge(stripped, true, words);
}

// Sources are tried from the most to the least explicit: the period and daypart in the question, a
// period carried over from `history`, then the current week under the default label.
Period recap_period(const v2::DaypartsReading& d, const calendar::ZonedDateTime& now,
                    date::weekday first_weekday, const std::vector<ChatMessage>& history) {
    const auto named = periods::period(d.text, now, first_weekday, false);
    // A bare daypart means today only if nothing else dates it: "morning" alone is today's, but
    // next to "yesterday" or a named period it is not.
    const bool today = d.today || (d.bare && !d.yesterday && !named);
    const auto daypart = periods::daypart_window(today, d.yesterday, now);
    std::optional<Period> out;
    // With both present, the window is built from the two together instead of one replacing the
    // other.
    if (named && daypart) {
        out = periods::union_of(*named, *daypart, now.zone);
    } else if (named) {
        out = named;
    } else if (daypart) {
        out = daypart;
    } else {
        out = periods::carried_period(d.text, history, now, first_weekday);
    }
    if (!out) {
        const auto week = calendar::unit_interval(calendar::Unit::Week, 0, now, first_weekday);
        // If no week can be computed, start and end are both `now`, so the caller still gets a
        // period, though an empty one.
        out = Period{phrases().labels.default_period, week ? week->start : now.utc,
                     week ? week->end : now.utc};
    }
    // Applied last, so a since-reading affects the window whichever branch supplied it.
    return d.since ? periods::through_now(*out, now) : *out;
}

bool mentions_noted_recap(std::string_view n) {
    return any_whole_phrase(phrases().noted_recap_phrases.values, n);
}

// The index counts in its own list and must not be passed to `recap_is_a_bare_time_recap`, which
// expects a position in `recap_phrases`.
std::optional<std::size_t> matched_period_scoped_recap_phrase(std::string_view n) {
    return index_of_first(phrases().period_scoped_recap_phrases, n);
}

bool mentions_recent_notes(std::string_view n) {
    return first_contained(phrases().recent_notes_phrases, n) != nullptr;
}

}  // namespace quorvane_ask::planner
