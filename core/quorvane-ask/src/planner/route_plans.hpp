// The phrase tests and route builders of the cascade between the briefing
// and the bare-window steps: open work, due, completed and reminder lists,
// and the recaps with the period they cover. Every test takes the
// normalised question.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "planner/dayparts.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner {

// The due route over `period`, labelled "due " and the period's label.
plan::Due due(const periods::Period& period);

bool mentions_open_work(std::string_view n);
std::optional<plan::Due> due_plan(std::string_view n, const calendar::ZonedDateTime& now,
                                  date::weekday first_weekday);
std::optional<plan::Completed> completed_plan(std::string_view n,
                                              const calendar::ZonedDateTime& now,
                                              date::weekday first_weekday,
                                              const std::vector<ChatMessage>& history,
                                              const std::vector<AskCategoryRef>& categories);
std::optional<plan::Reminders> reminder_list_plan(std::string_view n,
                                                  const std::vector<AskCategoryRef>& categories);

// The index of the first recap phrase `n` holds.
std::optional<std::size_t> matched_recap_phrase(std::string_view n);
// Without its recap phrase, `text` asks only for a time window.
bool recap_is_a_bare_time_recap(std::string_view text, std::size_t index);
// The period a recap or completed question covers: what it names, its
// dayparts, the conversation's, or this week.
periods::Period recap_period(const v2::DaypartsReading& dayparts,
                             const calendar::ZonedDateTime& now, date::weekday first_weekday,
                             const std::vector<ChatMessage>& history);
bool mentions_noted_recap(std::string_view n);
std::optional<std::size_t> matched_period_scoped_recap_phrase(std::string_view n);
bool mentions_recent_notes(std::string_view n);

}  // namespace quorvane_ask::planner
