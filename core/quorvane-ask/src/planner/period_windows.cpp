/*
 * Builds on `period` to filter, carry over, reshape and join windows, and lists the phrases that
 * can be stripped from a question. Windows are half-open UTC spans. A label survives while it
 * still describes the window; otherwise `days_label` writes a new one from the local days.
 */
#include <chrono>

#include "dates/window.hpp"
#include "planner/conversation.hpp"
#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "planner/phrases.hpp"
#include "planner/reference_clock.hpp"

namespace quorvane_ask::planner::periods {

namespace {

using calendar::ZonedDateTime;

void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

std::optional<Period> forward_period(std::string_view text, const ZonedDateTime& now,
                                     date::weekday first_weekday) {
    auto found = period(text, now, first_weekday, true);
    // The end is exclusive, so a period that ends exactly at `now` is already over.
    if (!found || found->label == "today" || found->end <= now.utc) return std::nullopt;
    return found;
}

// Expects normalised text, like `period`, to which it passes the text unchanged.
bool mentions_explicit_period(std::string_view text) {
    return period(text, reference_clock(), date::Monday, false).has_value();
}

std::optional<Period> carried_period(std::string_view question,
                                     const std::vector<ChatMessage>& history,
                                     const ZonedDateTime& now, date::weekday first_weekday) {
    if (!points_back_at_conversation(question)) return std::nullopt;
    for (auto turn = history.rbegin(); turn != history.rend(); ++turn) {
        if (turn->role != Role::User) continue;
        auto found = period(normalize::normalized(turn->content), now, first_weekday, false);
        if (found && found->start <= now.utc) return found;
        // The search stops at the latest user turn, whether or not it names a usable period. Older
        // turns are not consulted, so a stale period cannot come back.
        return std::nullopt;
    }
    return std::nullopt;
}

// A period that starts at or after `now` is returned untouched, since ending it at `now` would
// leave it empty or reversed.
Period through_now(const Period& p, const ZonedDateTime& now) {
    if (p.start >= now.utc || p.end == now.utc) return p;
    if (p.end > now.utc) return Period{p.label, p.start, now.utc};
    // The window now runs past the days its old label named. Read on Mar 5, a "yesterday" becomes
    // "Mar 4 – Mar 5".
    return Period{days_label(p.start, now.utc, now.zone), p.start, now.utc};
}

Period recap_window(const Period& p, const ZonedDateTime& now) {
    const RecapWindowLabels& labels = phrases().labels.recap_window;
    // The label alone selects the recap case, so it must equal the table's text exactly.
    if (p.label != labels.from) return p;
    const auto from = calendar::adding_days(now, -7);
    if (!from) return p;
    return Period{labels.to, from->utc, now.utc};
}

Period union_of(const Period& a, const Period& b, const date::time_zone* zone) {
    const auto start = std::min(a.start, b.start);
    const auto end = std::max(a.end, b.end);
    // Testing for cover first keeps a spoken label such as "last week" where possible, and `a`
    // wins when both windows are equal. Disjoint windows are joined along with the gap between
    // them.
    if (start == a.start && end == a.end) return a;
    if (start == b.start && end == b.end) return b;
    return Period{days_label(start, end, zone), start, end};
}

std::string days_label(calendar::Instant start, calendar::Instant end,
                       const date::time_zone* zone) {
    const std::string first = dates::window::day_label(ZonedDateTime{start, zone});
    // The end is exclusive, so one second is taken off to land in the last covered day. Without
    // it, a window from Mar 3 midnight to Mar 4 midnight would name two days.
    const std::string last =
        dates::window::day_label(ZonedDateTime{end - std::chrono::seconds{1}, zone});
    if (first == last) return first;
    return first + dates::window::months().label_format.range_joiner + last;
}

std::vector<std::string> strippable_period_phrases() {
    const PeriodTables& t = phrases().periods;
    std::vector<std::string> out;
    append(out, t.today_stems);
    append(out, t.week_stems);
    append(out, t.last_week_markers);
    append(out, t.next_week_markers);
    append(out, t.weekend_stems);
    append(out, t.last_weekend_markers);
    for (const auto* stems : {&t.tomorrow_stems, &t.yesterday_stems}) {
        for (const DayStem& row : *stems) {
            // Exclusions go in ahead of their word, so stripping in list order takes "pasado
            // mañana" whole before "mañana" can break it up.
            append(out, row.exclusions);
            out.push_back(row.word);
        }
    }
    out.push_back(t.french_yesterday.word);
    for (const WeekdayRow& row : t.multilingual_weekdays) out.push_back(row.name);
    return out;
}

}  // namespace quorvane_ask::planner::periods
