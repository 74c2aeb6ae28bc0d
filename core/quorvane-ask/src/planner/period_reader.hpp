// The period reader: the first time expression of a normalised question,
// as a Period with an English label and a UTC window (end exclusive). A
// fixed cascade of small readers; the first that finds a period wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner::periods {

// The label with the local day of `when`.
std::optional<Period> day_period(std::string label, const calendar::ZonedDateTime& when);
// The label with the unit holding `now` shifted by `n` units.
std::optional<Period> unit_period(std::string label, calendar::Unit unit, std::int32_t n,
                                  const calendar::ZonedDateTime& now, date::weekday first_weekday);

// `forward` asks for the coming occurrence of a weekend, a weekday or a
// date without a year instead of the past one; `first_weekday` only moves
// week windows.
std::optional<Period> period(std::string_view text, const calendar::ZonedDateTime& now,
                             date::weekday first_weekday, bool forward);

// `period` looking forward, kept only when it is not "today" and has not
// ended by `now`.
std::optional<Period> forward_period(std::string_view text, const calendar::ZonedDateTime& now,
                                     date::weekday first_weekday);

// Whether `text` names a period at all, read against a fixed clock so that
// the answer never depends on the date.
bool mentions_explicit_period(std::string_view text);

// For a question that points back at the conversation, the period of the
// latest user turn, when it has started by `now`.
std::optional<Period> carried_period(std::string_view question,
                                     const std::vector<ChatMessage>& history,
                                     const calendar::ZonedDateTime& now,
                                     date::weekday first_weekday);

// The period stretched or cut to end at `now`; a period that had ended is
// relabelled as the span of its days.
Period through_now(const Period& period, const calendar::ZonedDateTime& now);

// "this week" as a recap becomes "the past 7 days" up to now.
Period recap_window(const Period& period, const calendar::ZonedDateTime& now);

// One period over both windows: either one when it already covers the
// other, else the span labelled by its days.
Period union_of(const Period& a, const Period& b, const date::time_zone* zone);

// "Mar 3", or "Mar 3 – Mar 5" for a window over several local days.
std::string days_label(calendar::Instant start, calendar::Instant end, const date::time_zone* zone);

// The phrases that name periods in every language, for stripping them from
// a question; built anew on every call.
std::vector<std::string> strippable_period_phrases();

}  // namespace quorvane_ask::planner::periods
