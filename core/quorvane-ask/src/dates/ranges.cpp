/*
 * Turns the dates written in a question into one window of UTC instants. `window` takes the first
 * date reference, looks for a second after it, and joins the two only if `is_range_connector`
 * accepts the text between them. Each reference is resolved on its own against `now`, so a joined
 * pair has its years aligned before the window is built. `ordinal_day` runs only when no reference
 * is found.
 */
#include <algorithm>
#include <climits>

#include "dates/numbers.hpp"
#include "dates/window.hpp"
#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/trim.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::dates::window {

namespace {

using calendar::ZonedDateTime;
using localization::text::is_white_space;
using planner::periods::Period;
namespace utf8 = quorvane_support::utf8;

Period period_of(const DateReference& r) {
    return Period{r.label, r.start.utc, r.end.utc};
}

// Reads the year in the zone, not in UTC: midnight on 1 January at UTC+2 is still 31 December in
// UTC, which would put the year shift off by one.
int local_year(const ZonedDateTime& when) {
    return int(when.local_date().year());
}

void shift_years(DateReference& r, std::int64_t years) {
    const auto months = std::int32_t(std::clamp<std::int64_t>(years * 12, INT32_MIN, INT32_MAX));
    r.start = calendar::adding_months(r.start, months);
    r.end = calendar::adding_months(r.end, months);
}

// "on the 5th": the nearest such day looking back, or ahead with `forward`;
// a day past the month's end runs into the next month.
std::optional<Period> ordinal_day(std::string_view question, const ZonedDateTime& now,
                                  bool forward) {
    const auto m = regexes().ordinal.find(question);
    if (!m) return std::nullopt;
    const auto n = decimal(m->group(1));
    if (!n || *n < 1 || *n > 31) return std::nullopt;
    const date::year_month_day today = now.local_date();
    date::year_month month = today.year() / today.month();
    const auto d = std::int64_t(unsigned(today.day()));
    // Today's own number stays on today in both directions. Looking back from 10 March, the 15th
    // is 15 February; looking ahead from 10 April, the 31st counts 30 days on from 1 April and
    // gives 1 May.
    if (forward && *n < d) month += date::months{1};
    if (!forward && *n > d) month -= date::months{1};
    const date::local_days day = date::local_days{month / 1} + date::days{*n - 1};
    const ZonedDateTime start = calendar::resolve_local(now.zone, calendar::LocalDateTime{day});
    const auto interval = calendar::day_interval(start);
    if (!interval) return std::nullopt;
    return Period{day_label(start), interval->start, interval->end};
}

}  // namespace

bool is_range_connector(std::string_view between) {
    const RangeConnectors& connectors = months().range_connectors;
    const std::string_view text = planner::trim::both_if(between, is_white_space);
    // Two dates with nothing between them are no range; empty text must stop here because `all_of`
    // below would accept it as all dashes.
    if (text.empty() || planner::normalize::grapheme_count(text) > connectors.max_length)
        return false;
    const std::u32string dashes = utf8::to_utf32(connectors.dash_characters);
    const auto is_dash = [&](char32_t c) { return dashes.find(c) != std::u32string::npos; };

    const std::u32string chars = utf8::to_utf32(text);
    if (std::all_of(chars.begin(), chars.end(), is_dash)) return true;
    std::u32string piece;
    // Checks and clears the piece gathered so far. An empty piece passes, so a dash next to a
    // space breaks nothing.
    const auto known = [&] {
        const std::string word = utf8::from_utf32(piece);
        piece.clear();
        return word.empty() || std::find(connectors.words.begin(), connectors.words.end(), word) !=
                                   connectors.words.end();
    };
    for (char32_t c : chars) {
        if (!is_dash(c) && !is_white_space(c)) {
            piece += c;
        } else if (!known()) {
            return false;
        }
    }
    return known();
}

std::optional<Period> window(std::string_view question, const calendar::ZonedDateTime& now,
                             bool forward) {
    auto first = first_reference(question, 0, now, forward);
    if (!first) return ordinal_day(question, now, forward);
    auto second = first_reference(question, first->match_end, now, forward);
    // A day read from in front of the second month can stretch its span back into the first date;
    // then only the first date is used.
    if (!second || second->match_start < first->match_end) return period_of(*first);
    const std::string_view between =
        question.substr(first->match_end, second->match_start - first->match_end);
    if (!is_range_connector(between)) return period_of(*first);

    if (first->explicit_year || !second->explicit_year) {
        shift_years(*second, local_year(first->start) - local_year(second->start));
        // For November 2024 to February, February first lands in 2024, ends before November
        // starts, and so moves to 2025.
        if (second->end.utc <= first->start.utc) shift_years(*second, 1);
    } else {
        shift_years(*first, local_year(second->start) - local_year(first->start));
        // For November to February 2025, November first lands in 2025 and then steps back to 2024.
        if (second->end.utc <= first->start.utc) shift_years(*first, -1);
    }
    if (first->start.utc >= second->end.utc) return std::nullopt;
    return Period{first->label + months().label_format.range_joiner + second->label,
                  first->start.utc, second->end.utc};
}

}  // namespace quorvane_ask::dates::window
