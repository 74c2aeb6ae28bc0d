/*
 * Turns a case document into checked `Case` values and scores replies against what the cases
 * expect. `read_cases` passes each entry to `read_case` and stops at the first fault, so a run
 * gets the whole list or none of it. `compare` finds each expected field in the reply, with null
 * standing for what is absent, and returns the differences. `Tally` then takes one pass or fail
 * per case and prints the totals.
 */
#include "cases.hpp"

#include <cstdio>

#include "ask/answer_host.hpp"
#include "plan_json.hpp"

namespace quorvane_ask_eval {

using quorvane_support::fail;

namespace {

// Follows the path one key at a time: "coverage.kind" looks up "coverage", then continues at index
// 9 with "kind". A missing key or a step into a non-object gives null, so a case that expects null
// passes whether the field is null or absent.
Json at_path(const Json& reply, const std::string& path) {
    const Json* at = &reply;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const std::string key = path.substr(start, dot - start);
        // The const `operator[]` below must not be given an absent key, so `contains` has to come
        // first.
        if (!at->is_object() || !at->contains(key)) return nullptr;
        at = &(*at)[key];
        start = dot + 1;
    }
    return *at;
}

// Keeps the order and the number of entries: one without `key` leaves a null in its place. Null
// means there was no array at all, which differs from an empty one. Entries must be objects, since
// `value` throws on other types.
Json listed(const Json& entries, const char* key) {
    if (!entries.is_array()) return nullptr;
    Json out = Json::array();
    for (const auto& e : entries) out.push_back(e.value(key, Json(nullptr)));
    return out;
}

std::string percent(std::size_t passed, std::size_t cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", cases ? 100.0 * passed / cases : 0.0);
    return text;
}

}  // namespace

quorvane_support::Result<Case, std::string> read_case(const Json& object) {
    if (!object.is_object()) return fail(std::string("a case is not an object"));
    Case c;
    if (!object.contains("id") || !object["id"].is_string())
        return fail(std::string("a case without an `id`"));
    c.id = object["id"];
    // Needs `c.id`, so the id is read before any field whose fault goes through here.
    const auto fault = [&](const std::string& what) {
        return fail("case \"" + c.id + "\": " + what);
    };
    if (!object.contains("question") || !object["question"].is_string())
        return fault("`question` must be text");
    c.question = object["question"];
    if (object.contains("history")) {
        auto history = quorvane::ask::read_history(object["history"]);
        if (!history) return fault("`history`: " + history.error());
        c.history = std::move(*history);
    }
    // A null zone counts as absent and leaves `c.zone` empty.
    if (object.contains("zone") && !object["zone"].is_null()) {
        if (!object["zone"].is_string()) return fault("`zone` must be text");
        c.zone = object["zone"].get<std::string>();
    }
    // The clock is read in the zone the host will use, so that a wall-clock
    // "now" means the same moment the answer is computed at.
    Json clock = Json::object();
    // Absent keys stay absent, so `read_asked` applies its own rules: no "now" is a fault, no
    // "firstWeekday" means Monday.
    for (const char* key : {"question", "now", "firstWeekday"})
        if (object.contains(key)) clock[key] = object[key];
    clock["zone"] = quorvane::ask::zone_or_utc(c.zone);
    auto asked = quorvane_ask_plan::read_asked(clock);
    if (!asked) return fault(asked.error());
    c.now = std::chrono::time_point_cast<std::chrono::microseconds>(asked->now.utc);
    // The two weekday types come from different libraries; both encode Sunday as 0, so the number
    // carries over.
    c.first_weekday = std::chrono::weekday{asked->first_weekday.c_encoding()};
    const std::string cloud = object.value("cloud", "off");
    if (cloud != "off" && cloud != "fake") return fault("`cloud` must be \"off\" or \"fake\"");
    c.cloud = cloud == "fake" ? Cloud::Fake : Cloud::Off;
    if (!object.contains("expect") || !object["expect"].is_object())
        return fault("`expect` must be an object");
    c.expect = object["expect"];
    return c;
}

quorvane_support::Result<std::vector<Case>, std::string> read_cases(const Json& document) {
    // An object without "cases" is taken as the list itself and then fails the array check.
    const Json& list =
        document.is_object() && document.contains("cases") ? document["cases"] : document;
    if (!list.is_array())
        return fail(std::string("expected {\"cases\": [...]} or an array of cases"));
    std::vector<Case> out;
    for (const auto& object : list) {
        auto one = read_case(object);
        if (!one) return fail(std::move(one).error());
        out.push_back(std::move(*one));
    }
    return out;
}

// Values must be equal as JSON, array order included. An empty `expect` gives no mismatch, so such
// a case passes with any reply.
std::vector<Mismatch> compare(const Json& expect, const Json& reply) {
    std::vector<Mismatch> out;
    for (const auto& [field, expected] : expect.items()) {
        Json got;
        if (field == "listIds")
            got = listed(reply.value("list", Json(nullptr)), "id");
        else if (field == "listLines")
            got = listed(reply.value("list", Json(nullptr)), "text");
        else if (field == "sourceIds")
            got = listed(reply.value("sources", Json(nullptr)), "id");
        else
            got = at_path(reply, field);
        if (got != expected) out.push_back({field, expected, got});
    }
    return out;
}

// A bool adds 1 or 0, and a route seen for the first time starts from a zero pair.
void Tally::add(const std::string& route, bool passed) {
    all_.first += passed;
    ++all_.second;
    auto& r = routes_[route];
    r.first += passed;
    ++r.second;
}

void Tally::print(std::ostream& out) const {
    out << "accuracy: " << percent(all_.first, all_.second) << " (" << all_.first << "/"
        << all_.second << ")\n";
    for (const auto& [route, score] : routes_)
        out << "route " << route << ": " << percent(score.first, score.second) << " ("
            << score.first << "/" << score.second << ")\n";
}

}  // namespace quorvane_ask_eval
