// The classifier's intents and periods read into plans.
#include <array>
#include <quorvane_storage/categories.hpp>

#include "intent/fallback.hpp"
#include "planner/route_plans.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane_ask::intent::fallback {

namespace {

using planner::AskPlan;
using planner::periods::Period;
namespace plan = planner::plan;

// One period the classifier may name: the word as the JSON spells it, and the calendar unit with
// its distance from the current one. Week with shift -1 is the week before this one. The label
// goes into the Period, and forward_due compares it, so "today" must keep that spelling.
struct PeriodWord {
    std::string_view word;
    calendar::Unit unit;
    std::int32_t shift;
    std::string_view label;
};

// The words are those the classifier prompt offers, except "none", which matches no row and so
// gives no period.
constexpr std::array<PeriodWord, 9> period_words{{
    {"today", calendar::Unit::Day, 0, "today"},
    {"tomorrow", calendar::Unit::Day, 1, "tomorrow"},
    {"yesterday", calendar::Unit::Day, -1, "yesterday"},
    {"this_week", calendar::Unit::Week, 0, "this week"},
    {"last_week", calendar::Unit::Week, -1, "last week"},
    {"next_week", calendar::Unit::Week, 1, "next week"},
    {"this_month", calendar::Unit::Month, 0, "this month"},
    {"last_month", calendar::Unit::Month, -1, "last month"},
    {"next_month", calendar::Unit::Month, 1, "next month"},
}};

// A missing, wrongly typed or unknown word and an interval that cannot be computed all give none;
// parse then uses the intent's own default. The match is exact, case included.
std::optional<Period> period_named(const nlohmann::json& object, const calendar::ZonedDateTime& now,
                                   date::weekday first_weekday) {
    const auto it = object.find("period");
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const auto& word = it->get_ref<const std::string&>();
    for (const auto& row : period_words) {
        if (row.word != word) continue;
        const auto interval = calendar::unit_interval(row.unit, row.shift, now, first_weekday);
        if (!interval) return std::nullopt;
        return Period{std::string(row.label), interval->start, interval->end};
    }
    return std::nullopt;
}

// The local day is resolved in the user's zone before it becomes a UTC instant, so the boundary is
// the user's midnight and not that of UTC.
calendar::Instant start_of_today(const calendar::ZonedDateTime& now) {
    return calendar::resolve_local(now.zone, calendar::LocalDateTime{now.local_day()}).utc;
}

// Both names are folded the same way before they are compared, and the first match wins. The plan
// takes the id and the name from the saved category, not from the reply's spelling.
std::optional<AskPlan> category_named(const nlohmann::json& object,
                                      const std::vector<AskCategoryRef>& categories) {
    const auto it = object.find("category_name");
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    const std::string wanted =
        quorvane_storage::categories::fold(it->get_ref<const std::string&>());
    for (const auto& category : categories) {
        if (quorvane_storage::categories::fold(category.name) == wanted) {
            return plan::Category{category.id, category.name, false};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<plan::Due> forward_due(const std::optional<Period>& period,
                                     const calendar::ZonedDateTime& now) {
    if (!period || period->label == "today") return std::nullopt;
    // The end is exclusive: at the very instant a period ends it no longer counts as ahead.
    if (now.utc >= period->end) return std::nullopt;
    return planner::due(*period);
}

Period this_week(const calendar::ZonedDateTime& now, date::weekday first_weekday) {
    const auto interval = calendar::unit_interval(calendar::Unit::Week, 0, now, first_weekday);
    // Without an interval the result is an empty period at the present moment, so callers need no
    // case for a missing week.
    if (!interval) return Period{"this week", now.utc, now.utc};
    return Period{"this week", interval->start, interval->end};
}

// Reads the intent and the period from the reply's first object and chooses a plan. The intent
// "none" and unknown ones fall through to no plan.
std::optional<AskPlan> parse(std::string_view reply, const calendar::ZonedDateTime& now,
                             date::weekday first_weekday,
                             const std::vector<AskCategoryRef>& categories) {
    const auto slice = extract_json_object(reply);
    if (!slice) return std::nullopt;
    const auto parsed = quorvane_support::json::parse_strict(*slice);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& object = *parsed;
    const auto intent_it = object.find("intent");
    if (intent_it == object.end() || !intent_it->is_string()) return std::nullopt;
    const auto& intent = intent_it->get_ref<const std::string&>();
    const auto period = period_named(object, now, first_weekday);

    // Overdue ends where the planner's overdue list ends, at the start of
    // today, so that a to-do due this morning is not overdue here either.
    if (intent == "overdue")
        return plan::Due{Period{"overdue", calendar::distant_past(), start_of_today(now)}};
    // With no usable period, "due" runs from now without a practical end.
    if (intent == "due") {
        if (period) return planner::due(*period);
        return plan::Due{Period{"coming up", now.utc, calendar::distant_future()}};
    }
    // A period still ahead turns the request into a due list: "open_items" with "next_week" gives
    // Due over next week, while "last_week", "today" or no period gives the plain open items.
    if (intent == "open_items") {
        if (auto due = forward_due(period, now)) return *due;
        return plan::OpenItems{};
    }
    // The same turn as for open items: a briefing for "tomorrow" becomes a due list, one for
    // "today" stays a briefing.
    if (intent == "briefing") {
        if (auto due = forward_due(period, now)) return *due;
        return plan::Briefing{};
    }
    if (intent == "completed")
        return plan::Completed{period ? *period : this_week(now, first_weekday)};
    if (intent == "summary") return plan::Summary{period ? *period : this_week(now, first_weekday)};
    if (intent == "reminders") return plan::Reminders{};
    // A name that matches no saved category gives no plan.
    if (intent == "category") return category_named(object, categories);
    return std::nullopt;
}

}  // namespace quorvane_ask::intent::fallback
