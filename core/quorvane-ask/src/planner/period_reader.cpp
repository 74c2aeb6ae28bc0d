/*
 * Turns the time words of a normalised question into a labelled UTC window. `period` walks a fixed
 * order, from day words through counted and dated expressions to weekend, week, month, year,
 * weekday and bare day words, and returns the first reading it accepts. The readers share the
 * phrase tables and compiled patterns and take `now` as an argument, so no clock is read here.
 * Most results are snapped to whole local days or calendar units, while rolling windows start or
 * end at the exact instant of `now`. The order matters because many tests are plain substring
 * searches, where one word can sit inside another.
 */
#include "planner/period_reader.hpp"

#include <algorithm>
#include <charconv>

#include "dates/window.hpp"
#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/periods.hpp"
#include "planner/phrases.hpp"
#include "planner/v2.hpp"

namespace quorvane_ask::planner::periods {

namespace {

using calendar::Unit;
using calendar::ZonedDateTime;

// An empty part counts as absent. `find` would report it at position 0, so a blank table entry
// would otherwise match all questions.
bool has(std::string_view q, std::string_view part) {
    return !part.empty() && q.find(part) != q.npos;
}

bool has_any(std::string_view q, const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(), [q](const std::string& p) { return has(q, p); });
}

// Takes the text first, like `has`, and swaps the arguments for `contains_whole_phrase`, which
// wants the phrase first.
bool whole(std::string_view q, std::string_view phrase) {
    return normalize::contains_whole_phrase(phrase, q);
}

bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](const std::string& p) { return text.substr(0, p.size()) == p; });
}

// A count as the tables' patterns capture it: an optional sign and ASCII
// digits that fit 32 bits.
std::optional<std::int32_t> count_of(std::string_view text) {
    // `from_chars` rejects a leading plus but reads a minus, so the plus is dropped by hand. "+12"
    // gives 12, while "12a", a lone "+" and a value too big for 32 bits give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The row's word as a whole phrase, once every exclusion ("pasado mañana")
// is blanked out.
bool day_word(std::string_view q, const DayStem& row) {
    std::string text(q);
    for (const std::string& exclusion : row.exclusions) {
        if (exclusion.empty()) continue;
        for (std::size_t at = text.find(exclusion); at != std::string::npos;
             at = text.find(exclusion, at + 1)) {
            // The space keeps the words on both sides apart, so that cutting an exclusion cannot
            // join them into a new word. The search resumes just past that space.
            text.replace(at, exclusion.size(), " ");
        }
    }
    return whole(text, row.word);
}

bool weekday_row_matches(std::string_view q, const WeekdayRow& row) {
    return row.whole_word ? whole(q, row.name) : has(q, row.name);
}

// Shifts `now` by n days and widens the result to the whole local day; empty when the shifted date
// is not available.
std::optional<Period> days_from(const ZonedDateTime& now, std::int64_t n, std::string label) {
    const auto day = calendar::adding_days(now, n);
    if (!day) return std::nullopt;
    return day_period(std::move(label), *day);
}

// Reads a counted distance into the past. The unit decides the width of the window: "3 weeks ago"
// gives the whole calendar week three back, not the single day 21 days ago, and a unit that
// matches neither the week nor the month prefixes is read as days.
std::optional<Period> ago(std::string_view q, const ZonedDateTime& now, date::weekday first) {
    const PeriodRegexes& patterns = regexes();
    auto m = patterns.ago_after.find(q);
    if (!m) m = patterns.ago_before.find(q);
    if (!m) m = patterns.ago_cjk.find(q);
    if (!m) return std::nullopt;
    const auto count = count_of(m->group(1));
    // Zero and negative counts are refused. This also keeps the negations below from turning into
    // a shift forward.
    if (!count || *count < 1) return std::nullopt;
    const std::string unit = localization::text::lower(m->group(2));
    const AgoUnitPrefixes& prefixes = phrases().periods.ago_unit_prefixes;
    const std::string n = std::to_string(*count);
    if (starts_with_any(unit, prefixes.week))
        return unit_period(n + " weeks ago", Unit::Week, -*count, now, first);
    if (starts_with_any(unit, prefixes.month)) {
        return unit_period(n + " months ago", Unit::Month, -*count, now, first);
    }
    // Widening before the negation keeps the arithmetic in 64 bits, as `days_from` expects.
    return days_from(now, -std::int64_t(*count), n + " days ago");
}

// Reads a window that touches `now`, such as "the last 2 weeks", by moving `now` itself, so its
// far edge falls at the same time of day and not at midnight. `ahead` picks the direction and the
// label.
std::optional<Period> rolling(const Regex& pattern, std::string_view q, const ZonedDateTime& now,
                              bool ahead) {
    const auto m = pattern.find(q);
    if (!m) return std::nullopt;
    const std::string said = localization::text::lower(m->group(1));
    const RollingVague& vague = phrases().periods.rolling_vague;
    const bool few = said.rfind("few", 0) == 0;
    const bool couple = said.rfind("couple", 0) == 0;
    // Words that are not a number take their count from the tables: "few" has its own, and
    // whatever else the pattern captured gets the count for "couple". The label keeps the vague
    // word for those two and prints the count otherwise.
    const std::int32_t count = count_of(said).value_or(few ? vague.few : vague.couple);
    if (count < 1) return std::nullopt;
    const std::string unit = localization::text::lower(m->group(2));
    const bool months = unit.rfind("month", 0) == 0;
    const bool weeks = !months && unit.rfind("week", 0) == 0;
    std::string body = few ? "few" : couple ? "couple" : std::to_string(count);
    body.append(months ? " months" : weeks ? " weeks" : " days");
    const std::int64_t sign = ahead ? 1 : -1;
    std::optional<ZonedDateTime> other;
    if (months) {
        const ZonedDateTime moved = calendar::adding_months(now, std::int32_t(sign * count));
        if (!(moved == now)) other = moved;  // unchanged: the month left the calendar
    } else {
        // Weeks are multiplied in 64 bits, because seven times a large 32-bit count would
        // overflow.
        other = calendar::adding_days(now, sign * (weeks ? 7 * std::int64_t(count) : count));
    }
    if (!other) return std::nullopt;
    body.insert(0, ahead ? "the next " : "the last ");
    if (ahead) return Period{std::move(body), now.utc, other->utc};
    return Period{std::move(body), other->utc, now.utc};
}

// The weekend of today's Monday-to-Sunday week, whatever the user's first
// weekday.
std::optional<Period> weekend(std::string_view q, const ZonedDateTime& now, bool forward) {
    const Phrases& p = phrases();
    const PeriodTables& t = p.periods;
    const bool named =
        std::any_of(t.weekend_stems.begin(), t.weekend_stems.end(), [&](const std::string& stem) {
            // Stems from unspaced scripts, and stems that take endings, match anywhere in the
            // text. The others must stand as whole words.
            const bool loose = normalize::is_unspaced_token(stem) ||
                               p.bare_window.inflecting_strip_stems.count(stem);
            return loose ? has(q, stem) : whole(q, stem);
        });
    if (!named) return std::nullopt;
    // Counting starts from local midnight instead of `now`, so that the window opens at the start
    // of Saturday.
    const ZonedDateTime midnight =
        calendar::resolve_local(now.zone, calendar::LocalDateTime{now.local_day()});
    const unsigned iso = date::weekday{now.local_day()}.iso_encoding();  // Monday 1 ... Sunday 7
    // Saturday is ISO day 6. On a Wednesday (3) this moves 3 days ahead; on a Sunday (7) it moves
    // 1 day back, so Sunday still belongs to the weekend in progress.
    const auto saturday = calendar::adding_days(midnight, 6 - std::int64_t(iso));
    if (!saturday) return std::nullopt;
    // Covers Saturday and Sunday: two days on from Saturday midnight is Monday midnight, the
    // exclusive end.
    const auto span = [](std::string label,
                         const std::optional<ZonedDateTime>& from) -> std::optional<Period> {
        if (!from) return std::nullopt;
        const auto to = calendar::adding_days(*from, 2);
        if (!to) return std::nullopt;
        return Period{std::move(label), from->utc, to->utc};
    };
    // An explicit marker overrides `forward`. On Wednesday the 10th, `saturday` is the 13th, so
    // "last weekend" starts on the 6th and "next weekend" on the 20th.
    if (has_any(q, t.last_weekend_markers))
        return span("last weekend", calendar::adding_days(*saturday, -7));
    if (has_any(q, t.next_weekend_markers))
        return span("next weekend", calendar::adding_days(*saturday, 7));
    if (forward) {
        const auto end = calendar::adding_days(*saturday, 2);
        if (!end) return std::nullopt;
        // On a Sunday the Saturday has already gone, so the window begins at today's midnight and
        // covers Sunday alone.
        const auto start = std::max(saturday->utc, midnight.utc);
        if (start >= end->utc) return std::nullopt;
        return Period{"this weekend", start, end->utc};
    }
    // Looking back, a weekend in progress counts as this one. From Monday to Friday the one just
    // passed is meant: on Wednesday the 10th, the 6th and 7th.
    if (iso >= 6) return span("this weekend", saturday);
    return span("this weekend", calendar::adding_days(*saturday, -7));
}

// Next markers are tried before past ones, and a week word with neither means the current week.
// The direction flag of `period` plays no part here.
std::optional<Period> week(std::string_view q, const ZonedDateTime& now, date::weekday first) {
    const PeriodTables& t = phrases().periods;
    if (!has(q, "week") && !has_any(q, t.week_stems)) return std::nullopt;
    if (has_any(q, t.english_week_markers.next) || has_any(q, t.next_week_markers)) {
        return unit_period("next week", Unit::Week, 1, now, first);
    }
    if (has_any(q, t.english_week_markers.past) || has_any(q, t.last_week_markers) ||
        has_any(q, v2::v2_phrases().period_markers.last_week)) {
        return unit_period("last week", Unit::Week, -1, now, first);
    }
    return unit_period("this week", Unit::Week, 0, now, first);
}

// Shared by months and years, with `name` used in the label alone. Without a unit word in the
// table, or in the question, the cascade moves on; with one, next markers beat past markers and
// the current unit is the default.
std::optional<Period> calendar_unit(std::string_view q, const UnitMarkers& markers, Unit unit,
                                    const ZonedDateTime& now, date::weekday first,
                                    std::string_view name) {
    if (!markers.unit || !has(q, *markers.unit)) return std::nullopt;
    const std::string n(name);
    if (has_any(q, markers.next)) return unit_period("next " + n, unit, 1, now, first);
    if (has_any(q, markers.past)) return unit_period("last " + n, unit, -1, now, first);
    return unit_period("this " + n, unit, 0, now, first);
}

// Finds the nearest day with the named weekday, today included. The English names are searched
// first, as substrings, and the multilingual rows are tried when none of those occurs.
std::optional<Period> weekday(std::string_view q, const ZonedDateTime& now, bool forward) {
    const PeriodTables& t = phrases().periods;
    const WeekdayRow* row = nullptr;
    for (const WeekdayRow& r : t.weekday_names) {
        if (has(q, r.name)) {
            row = &r;
            break;
        }
    }
    for (std::size_t i = 0; !row && i < t.multilingual_weekdays.size(); ++i) {
        if (weekday_row_matches(q, t.multilingual_weekdays[i])) row = &t.multilingual_weekdays[i];
    }
    if (!row) return std::nullopt;
    const std::int64_t w = row->weekday;
    // `c_encoding` counts Sunday as 0, while the tables count it as 1.
    const std::int64_t today =
        std::int64_t(date::weekday{now.local_day()}.c_encoding()) + 1;  // Sunday 1
    // C++ `%` keeps the sign of a negative operand, so the second step brings the result into 0 to
    // 6.
    const auto mod7 = [](std::int64_t x) { return ((x % 7) + 7) % 7; };
    // On a Wednesday (4), "friday" (6) gives 2 days ahead when looking forward and 5 days back
    // otherwise. The same weekday gives 0, which is today, in both directions.
    const std::int64_t shift = forward ? mod7(w - today) : -mod7(today - w);
    // The label is the English name even when another language matched; the fallback remains when
    // no English row has that number.
    std::string label = "that day";
    for (const WeekdayRow& r : t.weekday_names) {
        if (r.weekday == row->weekday) {
            label = localization::text::upper_first(r.name);
            break;
        }
    }
    return days_from(now, shift, std::move(label));
}

}  // namespace

std::optional<Period> day_period(std::string label, const ZonedDateTime& when) {
    const auto interval = calendar::day_interval(when);
    if (!interval) return std::nullopt;
    return Period{std::move(label), interval->start, interval->end};
}

// `n` counts whole units from the one holding `now`: -1 is the previous, 0 the current and 1 the
// next. Empty when the calendar gives no interval.
std::optional<Period> unit_period(std::string label, Unit unit, std::int32_t n,
                                  const ZonedDateTime& now, date::weekday first_weekday) {
    const auto interval = calendar::unit_interval(unit, n, now, first_weekday);
    if (!interval) return std::nullopt;
    return Period{std::move(label), interval->start, interval->end};
}

// The text must already be normalised, since the table words are compared with it as they stand. A
// branch that returns a call's result directly ends the search even when that result is empty; the
// `if (auto found ...)` branches let the next reader try.
std::optional<Period> period(std::string_view q, const ZonedDateTime& now, date::weekday first,
                             bool forward) {
    const Phrases& p = phrases();
    const PeriodTables& t = p.periods;
    // A missing table entry becomes an empty string, which `has` does not find. The conditional
    // makes a temporary string, and binding it to a const reference keeps it alive until the
    // function returns.
    const std::string& yesterday =
        t.english_relative_days.size() > 0 ? t.english_relative_days[0] : "";
    const std::string& tomorrow =
        t.english_relative_days.size() > 1 ? t.english_relative_days[1] : "";

    if (has_any(q, t.english_today) || has_any(q, t.today_stems)) return day_period("today", now);
    const auto is_day_word = [q](const DayStem& row) { return day_word(q, row); };
    // This word is shared between languages, so it counts as yesterday only as a whole phrase,
    // without its veto and without any of the German cues in the question.
    const FrenchYesterday& hier = t.french_yesterday;
    if (has(q, yesterday) ||
        std::any_of(t.yesterday_stems.begin(), t.yesterday_stems.end(), is_day_word) ||
        (!hier.word.empty() && whole(q, hier.word) && !has(q, hier.veto) &&
         !has_any(q, hier.german_cues))) {
        return days_from(now, -1, "yesterday");
    }
    if (has(q, tomorrow)) return days_from(now, 1, "tomorrow");
    if (std::any_of(t.tomorrow_stems.begin(), t.tomorrow_stems.end(), is_day_word)) {
        // "montag morgen" is Monday morning, not tomorrow.
        const bool morning =
            std::any_of(t.ambiguous_morning_words.begin(), t.ambiguous_morning_words.end(),
                        [q](const std::string& w) { return whole(q, w); });
        const bool weekday_named =
            std::any_of(t.multilingual_weekdays.begin(), t.multilingual_weekdays.end(),
                        [q](const WeekdayRow& row) { return weekday_row_matches(q, row); });
        // When both hold, the question falls through so that the weekday reader further down can
        // claim it.
        if (!(morning && weekday_named)) return days_from(now, 1, "tomorrow");
    }
    if (auto found = ago(q, now, first)) return found;
    if (auto found = dates::window::window(q, now, forward)) return found;
    if (auto found = rolling(regexes().rolling, q, now, false)) return found;
    if (auto found = rolling(regexes().next_rolling, q, now, true)) return found;
    if (has_any(q, t.zh_recent_days)) {
        const auto from = calendar::adding_days(now, -3);
        if (from) return Period{"the last few days", from->utc, now.utc};
    }
    // Must run before the week test, because "weekend" contains "week" and would be read as a
    // week.
    if (auto found = weekend(q, now, forward)) return found;
    if (has(q, "week") || has_any(q, t.week_stems)) return week(q, now, first);
    if (auto found = calendar_unit(q, t.english_month_markers, Unit::Month, now, first, "month"))
        return found;
    if (auto found = calendar_unit(q, t.english_year_markers, Unit::Year, now, first, "year"))
        return found;
    if (auto found = weekday(q, now, forward)) return found;
    // Idioms stop the search before the bare day words, since an idiom that contains such a word
    // would otherwise be read as today.
    if (has_any(q, t.other_day_idioms)) return std::nullopt;
    const BareDayWords& bare = t.bare_day_words;
    // The English word matches anywhere in the text, the others as whole phrases. This comes last
    // because so loose a match would hide the more precise readings above.
    if (has(q, bare.english) || std::any_of(bare.whole_phrase.begin(), bare.whole_phrase.end(),
                                            [q](const std::string& w) { return whole(q, w); })) {
        return day_period("today", now);
    }
    return std::nullopt;
}

}  // namespace quorvane_ask::planner::periods
