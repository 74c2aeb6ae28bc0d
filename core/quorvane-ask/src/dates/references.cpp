/*
 * Finds calendar dates in a question and resolves them to spans in the zone of `now`.
 * `first_reference` takes at most one candidate from the East Asian pattern and one from each
 * month stem, and keeps the one that starts earliest. A stem candidate gets its day and year from
 * `around`, which also widens the matched span, and must pass the conditions of its table row.
 * Both kinds end in `resolve`, which picks a missing year and builds the start, end and label.
 */
#include "dates/numbers.hpp"
#include "dates/window.hpp"
#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::dates::window {

namespace {

namespace normalize = planner::normalize;
using calendar::ZonedDateTime;

// An ASCII letter or an alphabetic character above U+00A9: digits and
// punctuation may touch a month stem ("5march").
bool is_letter(char32_t c) {
    // Setting bit 0x20 folds ASCII capitals onto small letters, so one range test covers both.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return c > 0xA9 && localization::text::is_alphabetic(c);
}

// Tests the characters on both sides of the stem: with the stem "may", "mayor" fails on the "o"
// while "may5" passes. An edge of the question counts as a boundary.
bool stands_alone(std::string_view question, std::size_t start, std::size_t end) {
    const auto before = normalize::prev_char(question, start);
    if (before && is_letter(*before)) return false;
    return end >= question.size() ||
           !is_letter(quorvane_support::utf8::decode(question, end).scalar);
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool after_context_prefix(std::string_view question, std::size_t start) {
    const std::string_view before = question.substr(0, start);
    for (const std::string& prefix : months().month_context_prefixes.values) {
        if (ends_with(before, prefix)) return true;
    }
    return false;
}

// What `around` read: no day means a month alone, and no year leaves the choice to `resolve`. The
// span is in bytes of the question.
struct Found {
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> year;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The day and year around a stem at [start, end), with the span grown over
// the text they were read from, counted in clusters of that text.
Found around(std::string_view question, std::size_t start, std::size_t end) {
    const MonthsData& data = months();
    const DateRegexes& patterns = regexes();
    const std::size_t after_end =
        normalize::advance_graphemes(question, end, data.window_lookback.day_after_chars);
    const std::string_view after = question.substr(end, after_end - end);
    const std::size_t before_start =
        normalize::retreat_graphemes(question, start, data.window_lookback.day_before_chars);
    const std::string_view before = question.substr(before_start, start - before_start);
    // Turns a byte offset inside the window after the stem into an offset in the question, by
    // counting clusters and walking that many on from the stem's end.
    const auto grow = [&](std::string_view within, std::size_t to) {
        return normalize::advance_graphemes(question, end,
                                            normalize::grapheme_count(within.substr(0, to)));
    };

    Found found{std::nullopt, std::nullopt, start, end};
    // The text after the stem comes first; the text before it is read only if this pattern fails.
    // `decimal` turns an empty or non-ASCII capture into no value.
    if (const auto m = patterns.day_after.find(after)) {
        found.day = decimal(m->group(1));
        found.year = decimal(m->group(2));
        found.end = grow(after, m->spans[0]->second);
    } else if (const auto b = patterns.day_before.find(before)) {
        found.day = decimal(b->group(1));
        // Runs from the match's start up to the stem, not just to the match's end, so the retreat
        // also covers what lies between them.
        const std::string_view taken = before.substr(b->spans[0]->first);
        found.start =
            normalize::retreat_graphemes(question, start, normalize::grapheme_count(taken));
        if (const auto y = patterns.year_after.find(after)) {
            found.year = decimal(y->group(1));
            found.end = grow(after, y->spans[0]->second);
        }
    }
    return found;
}

std::optional<DateReference> cjk_candidate(std::string_view question, std::size_t from,
                                           const ZonedDateTime& now, bool forward) {
    const auto m = regexes().cjk_date.find(question, from);
    if (!m) return std::nullopt;
    const auto month = decimal(m->group(2));
    const auto day = decimal(m->group(3));
    // A month or day that `decimal` refuses, such as one in full-width digits, drops the
    // candidate; a missing year does not.
    if (!month || !day) return std::nullopt;
    return resolve(*month, day, decimal(m->group(1)), m->spans[0]->first, m->spans[0]->second, now,
                   forward);
}

std::optional<DateReference> stem_candidate(std::string_view question, std::size_t from,
                                            const MonthStem& row, const ZonedDateTime& now,
                                            bool forward) {
    // `find` reports an empty stem at `from` itself, so such a row would match in every question.
    if (row.stem.empty()) return std::nullopt;
    const std::size_t start = question.find(row.stem, from);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = start + row.stem.size();
    if (!row.prefix && !stands_alone(question, start, end)) return std::nullopt;
    const Found found = around(question, start, end);
    if (!found.day && row.needs_day) return std::nullopt;
    // If "may" is a risky row and "in " a listed prefix, "in may" counts and a bare "may" does
    // not; a day read beside it is enough without a prefix.
    if (!found.day && row.risky && !after_context_prefix(question, start)) return std::nullopt;
    return resolve(row.month, found.day, found.year, found.start, found.end, now, forward);
}

ZonedDateTime local_midnight(const ZonedDateTime& now, date::local_days day) {
    return calendar::resolve_local(now.zone, calendar::LocalDateTime{day});
}

// Day `day` counted from the first of the month, so a day past the month's
// end runs into the next one.
date::local_days nth_day(std::int64_t year, std::int64_t month, std::int64_t day) {
    // The month must already be 1 to 12. Day 30 of February 2025 is 1 February plus 29 days, which
    // is 2 March.
    const date::year_month first{date::year{int(year)}, date::month{unsigned(month)}};
    return date::local_days{first / 1} + date::days{day - 1};
}

}  // namespace

std::optional<DateReference> first_reference(std::string_view question, std::size_t from,
                                             const calendar::ZonedDateTime& now, bool forward) {
    if (from > question.size()) return std::nullopt;
    std::optional<DateReference> kept = cjk_candidate(question, from, now, forward);
    // Table order says nothing about position in the question, so every row is tried. The strict
    // comparison leaves a tie with the candidate found earlier.
    for (const MonthStem& row : months().month_stems.rows) {
        auto candidate = stem_candidate(question, from, row, now, forward);
        if (candidate && (!kept || candidate->match_start < kept->match_start))
            kept = std::move(candidate);
    }
    return kept;
}

std::optional<DateReference> resolve(std::int64_t month, std::optional<std::int64_t> day,
                                     std::optional<std::int64_t> year, std::size_t match_start,
                                     std::size_t match_end, const calendar::ZonedDateTime& now,
                                     bool forward) {
    // Months and years beyond these only come from a malformed question and
    // would leave the calendar.
    constexpr std::int64_t kMonthLimit = 1200;
    if (month < -kMonthLimit || month > kMonthLimit) return std::nullopt;
    if (day && (*day < 1 || *day > 31)) return std::nullopt;
    // Floor division written out, since C++ division truncates toward zero. Month 14 gives carry 1
    // and m 2, February of the next year; month 0 gives carry -1 and m 12, December of the year
    // before.
    const std::int64_t carry = (month - 1 >= 0) ? (month - 1) / 12 : -((12 - month) / 12);
    const std::int64_t m = month - 1 - carry * 12 + 1;
    const date::year_month_day today = now.local_date();
    std::int64_t y = year.value_or(int(today.year())) + carry;

    DateReference out;
    out.match_start = match_start;
    out.match_end = match_end;
    out.explicit_year = year.has_value();
    if (day) {
        ZonedDateTime start = local_midnight(now, nth_day(y, m, *day));
        if (!year) {
            // Compares with midnight, not with `now`, so today's date stays today in both
            // directions. Seen from 10 March 2025, 5 May looks back to 2024 and 3 January looks
            // forward to 2026. The day is counted again in the new year because 29 February
            // depends on it.
            const ZonedDateTime midnight = local_midnight(now, now.local_day());
            if (forward && start.utc < midnight.utc)
                start = local_midnight(now, nth_day(y + 1, m, *day));
            if (!forward && start.utc > midnight.utc)
                start = local_midnight(now, nth_day(y - 1, m, *day));
        }
        const auto end = calendar::adding_days(start, 1);
        if (!end) return std::nullopt;
        // The label is taken from the resolved start, so 30 February 2025 reads "Mar 2".
        out.label = day_label(start);
        out.start = start;
        out.end = *end;
        return out;
    }
    // The current month is not moved in either direction; only a month on the wrong side of it
    // changes year.
    if (!year) {
        if (forward && m < unsigned(today.month())) ++y;
        if (!forward && m > unsigned(today.month())) --y;
    }
    out.start = local_midnight(now, nth_day(y, m, 1));
    out.end = calendar::adding_months(out.start, 1);
    const auto& names = months().english_month_names;
    out.label = std::size_t(m - 1) < names.size() ? names[m - 1] : std::string();
    return out;
}

std::string day_label(const calendar::ZonedDateTime& when) {
    const date::year_month_day ymd = when.local_date();
    const auto& names = months().english_month_names;
    const std::size_t index = unsigned(ymd.month()) - 1;
    // A list with too few names gives an empty name instead of a read past its end.
    const std::string_view name =
        index < names.size() ? std::string_view(names[index]) : std::string_view();
    return std::string(name.substr(0, quorvane_support::utf8::prefix_bytes(name, 3))) + " " +
           std::to_string(unsigned(ymd.day()));
}

}  // namespace quorvane_ask::dates::window
