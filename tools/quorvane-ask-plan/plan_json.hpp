// The planner's command-line form: a question with its context read from
// one JSON object, and a plan written as one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_ask_plan {

using Json = nlohmann::json;

struct Asked {
    std::string question;
    std::vector<quorvane_ask::AskCategoryRef> categories;
    quorvane_ask::calendar::ZonedDateTime now;
    date::weekday first_weekday = date::Monday;
    std::vector<quorvane_ask::ChatMessage> history;
};

// {question, categories, now, zone, firstWeekday, history}; a fault names
// the field.
quorvane_support::Result<Asked, std::string> read_asked(const Json& object);

// {route, label, start, end, topic, measure, text, kind, categoryId, recap},
// each field only where the route has it.
Json plan_json(const quorvane_ask::planner::AskPlan& plan);

// "2025-03-12T09:00:00.000Z".
std::string utc_text(quorvane_ask::calendar::Instant instant);

}  // namespace quorvane_ask_plan
