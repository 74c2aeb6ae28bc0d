/*
 * Converts between JSON and the planner's types in both directions. `read_asked` checks the fields
 * in a fixed order and returns the first fault; the zone comes before `now`, because a wall-clock
 * time can only be understood in its zone. `plan_json` writes the route's name and then the fields
 * that route carries. The name tables are indexed by enum value or variant position, so they have
 * to change together with those declarations.
 */
#include "plan_json.hpp"

#include <array>
#include <chrono>
#include <sstream>

namespace quorvane_ask_plan {

namespace {

using namespace quorvane_ask;
using quorvane_support::fail;

// Indexed by `plan.index()`, so the names must stand in the order of the alternatives of
// `AskPlan`. An alternative inserted in the middle would shift every later name without a compile
// error.
constexpr std::array<const char*, 14> kRoutes = {
    "semantic",  "openItems", "summary",     "due",          "completed", "category", "briefing",
    "reminders", "dateToday", "recentNotes", "typedCommand", "aggregate", "notebook", "topicDone"};

// The names must follow the order of the enumerators. The index is not checked, so a new measure
// needs its name added here. The two functions below follow the same rule.
const char* aggregate_measure(planner::AggregateMeasure m) {
    constexpr std::array<const char*, 5> names = {"count", "last", "first", "before", "after"};
    return names[static_cast<std::size_t>(m)];
}

const char* notebook_measure(planner::NotebookMeasure m) {
    constexpr std::array<const char*, 3> names = {"total", "categories", "started"};
    return names[static_cast<std::size_t>(m)];
}

const char* typed_kind(planner::TypedKind k) {
    constexpr std::array<const char*, 3> names = {"reminder", "todo", "note"};
    return names[static_cast<std::size_t>(k)];
}

// Takes a whole number from 0 to 7 or a full English name in lower case. "Monday" and "mon" are
// refused, and so is 1.0, which JSON holds as a floating-point number.
std::optional<date::weekday> weekday_of(const Json& value) {
    if (value.is_number_integer()) {
        const auto n = value.get<long long>();
        // The range is checked while the number is still signed, since -1 cast to unsigned would
        // become a huge value.
        if (n < 0 || n > 7) return std::nullopt;
        return date::weekday{static_cast<unsigned>(n)};  // 0 and 7 are Sunday
    }
    if (!value.is_string()) return std::nullopt;
    constexpr std::array<const char*, 7> names = {"sunday",   "monday", "tuesday", "wednesday",
                                                  "thursday", "friday", "saturday"};
    const std::string text = value.get<std::string>();
    for (unsigned i = 0; i < names.size(); ++i) {
        if (text == names[i]) return date::weekday{i};
    }
    return std::nullopt;
}

// An instant with "Z" or an offset, or a wall-clock time read in `zone`.
std::optional<calendar::ZonedDateTime> instant_of(const std::string& text,
                                                  const date::time_zone* zone) {
    // Tries an offset with a colon, then a literal Z, then an offset without a colon. The parsed
    // offset is taken off, so "2025-03-12T10:00:00+01:00" becomes 09:00 UTC. The result still
    // carries `zone`, not the offset from the text.
    for (const char* format : {"%FT%T%Ez", "%FT%TZ", "%FT%T%z"}) {
        // Each format needs a fresh stream, because a failed parse leaves the old one in a failed
        // state and partly read.
        std::istringstream in(text);
        date::sys_time<std::chrono::microseconds> utc;
        in >> date::parse(format, utc);
        // Requires the whole text to be used up, so a valid time followed by other characters is
        // refused.
        if (!in.fail() && in.peek() == std::char_traits<char>::eof())
            return calendar::ZonedDateTime{utc, zone};
    }
    std::istringstream in(text);
    date::local_time<std::chrono::microseconds> local;
    in >> date::parse("%FT%T", local);
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    // A clock change can skip or repeat a local time, so turning it into an instant takes the
    // zone's rules.
    return calendar::resolve_local(zone, local);
}

}  // namespace

// Flooring to milliseconds fixes the output at three decimals: 09:00:00.123900 is written as
// 09:00:00.123Z. Finer digits are dropped, not rounded.
std::string utc_text(calendar::Instant instant) {
    return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(instant));
}

quorvane_support::Result<Asked, std::string> read_asked(const Json& object) {
    if (!object.is_object()) return fail(std::string("a case is a JSON object"));
    Asked out;
    if (!object.contains("question") || !object["question"].is_string()) {
        return fail(std::string("`question` must be text"));
    }
    out.question = object["question"].get<std::string>();

    // UTC applies only when the key is absent; a null zone is a fault here.
    const date::time_zone* zone = quorvane_parser::calendar::utc_zone();
    if (object.contains("zone")) {
        if (!object["zone"].is_string()) return fail(std::string("`zone` must be text"));
        // `locate_zone` reports an unknown name by throwing, which is turned into an ordinary
        // fault.
        try {
            zone = date::locate_zone(object["zone"].get<std::string>());
        } catch (const std::exception&) {
            return fail("`zone` is no IANA zone: " + object["zone"].get<std::string>());
        }
    }
    if (!object.contains("now") || !object["now"].is_string()) {
        return fail(std::string("`now` must be a date-time"));
    }
    const auto now = instant_of(object["now"].get<std::string>(), zone);
    if (!now) return fail("`now` is no date-time: " + object["now"].get<std::string>());
    out.now = *now;
    if (object.contains("firstWeekday")) {
        const auto weekday = weekday_of(object["firstWeekday"]);
        if (!weekday)
            return fail(std::string("`firstWeekday` is 0 (Sunday) to 6, or a weekday's name"));
        out.first_weekday = *weekday;
    }
    if (object.contains("categories")) {
        if (!object["categories"].is_array())
            return fail(std::string("`categories` must be a list"));
        for (const Json& c : object["categories"]) {
            // `value` throws on anything but an object, so the type is tested first. The null
            // default lets a missing key and a wrong type fail the same test.
            if (!c.is_object() || !c.value("id", Json()).is_string() ||
                !c.value("name", Json()).is_string()) {
                return fail(std::string("a category has text `id` and `name`"));
            }
            // `about` is optional: when it is missing or not text it becomes empty, with no fault.
            out.categories.push_back({c["id"].get<std::string>(), c["name"].get<std::string>(),
                                      c.value("about", Json("")).is_string()
                                          ? c.value("about", std::string())
                                          : std::string()});
        }
    }
    if (object.contains("history")) {
        if (!object["history"].is_array()) return fail(std::string("`history` must be a list"));
        for (const Json& turn : object["history"]) {
            if (!turn.is_object() || !turn.value("role", Json()).is_string() ||
                !turn.value("content", Json()).is_string()) {
                return fail(std::string("a turn has text `role` and `content`"));
            }
            const std::string role = turn["role"].get<std::string>();
            // A role outside the three known ones is a fault and is not read as a user turn.
            Role r = Role::User;
            if (role == "assistant") {
                r = Role::Assistant;
            } else if (role == "system") {
                r = Role::System;
            } else if (role != "user") {
                return fail("a turn's `role` is user, assistant or system, not " + role);
            }
            out.history.push_back({turn["content"].get<std::string>(), r});
        }
    }
    return out;
}

// A route without a branch below gives an object holding only its `route`.
Json plan_json(const planner::AskPlan& plan) {
    Json out = Json::object();
    out["route"] = kRoutes[plan.index()];
    // Shared by the three routes that carry a period, so they all write the same three keys.
    const auto period = [&out](const planner::periods::Period& p) {
        out["label"] = p.label;
        out["start"] = utc_text(p.start);
        out["end"] = utc_text(p.end);
    };
    std::visit(
        [&](const auto& route) {
            using R = std::decay_t<decltype(route)>;
            // The branches must be `if constexpr`: the lambda is compiled once per alternative,
            // and a member such as `period` need not exist in the others.
            if constexpr (std::is_same_v<R, planner::plan::Summary> ||
                          std::is_same_v<R, planner::plan::Due> ||
                          std::is_same_v<R, planner::plan::Completed>) {
                period(route.period);
            } else if constexpr (std::is_same_v<R, planner::plan::Category>) {
                out["categoryId"] = route.id;
                // The category's name goes under `label`, the key that holds the period's label on
                // the period routes.
                out["label"] = route.name;
                out["recap"] = route.model_composed;
            } else if constexpr (std::is_same_v<R, planner::plan::TypedCommand>) {
                out["text"] = route.text;
                out["kind"] = typed_kind(route.kind);
            } else if constexpr (std::is_same_v<R, planner::plan::Aggregate>) {
                out["topic"] = route.topic;
                out["measure"] = aggregate_measure(route.measure);
            } else if constexpr (std::is_same_v<R, planner::plan::Notebook>) {
                out["measure"] = notebook_measure(route.measure);
            } else if constexpr (std::is_same_v<R, planner::plan::TopicDone>) {
                out["topic"] = route.topic;
            }
        },
        plan);
    return out;
}

}  // namespace quorvane_ask_plan
