// The planner's entry: how a question typed into Ask is answered, decided
// without any model. A structural route the orchestration answers from the
// notebook, or `semantic` for retrieval and the answering model; never a
// failure.
#pragma once

#include <string_view>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner {

// A typed command on the question as typed; otherwise the cascade over the
// bounded question and history.
AskPlan plan_bounded(std::string_view question, const std::vector<AskCategoryRef>& categories,
                     const calendar::ZonedDateTime& now, date::weekday first_weekday,
                     const std::vector<ChatMessage>& history);

// The cascade itself, over a question and history already bounded.
AskPlan plan_question(std::string_view question, const std::vector<AskCategoryRef>& categories,
                      const calendar::ZonedDateTime& now, date::weekday first_weekday,
                      const std::vector<ChatMessage>& history);

}  // namespace quorvane_ask::planner
