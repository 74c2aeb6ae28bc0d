/*
 * Decides how a question is handled: its language, its category filter and its plan. The first two
 * are read from the bounded question, and the language also takes the settings' hint. The plan
 * adds the settings' zoned clock, the first weekday and the bounded turns of the history.
 */
#include "quorvane_ask/orchestrator/route.hpp"

#include "orchestrator/bounded_turns.hpp"
#include "orchestrator/clock.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/planner/cascade.hpp"
#include "quorvane_ask/planner/category.hpp"

namespace quorvane_ask::orchestrator {

Route route(const AskSettings& settings, std::string_view question,
            const std::vector<ChatMessage>& history) {
    const std::string_view bounded = bounded_question(question);
    const BoundedTurns turns(history);
    Route out;
    out.language = localization::detect_question_with(bounded, settings.language_hint);
    out.category_filter = planner::category::category_filter(bounded, settings.categories);
    out.plan = planner::plan_bounded(question, settings.categories, zoned_now(settings.now),
                                     first_weekday(settings.week_start), turns.get());
    return out;
}

}  // namespace quorvane_ask::orchestrator
