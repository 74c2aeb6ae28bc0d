/*
 * Plans every case and counts the result in three scores: overall, by expected route and by
 * question language. A case that cannot be read is not skipped. It counts as failed, and its error
 * takes the place of the plan in the mismatch line.
 */
#include "eval.hpp"

#include <cstdio>
#include <map>
#include <string>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/planner/cascade.hpp"

namespace quorvane_ask_plan {

namespace {

// No cases at all reads as 100.00% (0/0). Routes and languages get an entry only along with a
// case, so this arises only for the overall score.
std::string percent(const Score& s) {
    char buffer[64];
    std::snprintf(
        buffer, sizeof buffer, "%.2f%% (%zu/%zu)",
        s.cases ? 100.0 * static_cast<double>(s.passed) / static_cast<double>(s.cases) : 100.0,
        s.passed, s.cases);
    return buffer;
}

}  // namespace

Score evaluate(const Json& cases, std::ostream& out) {
    Score overall;
    std::map<std::string, Score> by_route;
    std::map<std::string, Score> by_language;
    if (!cases.is_array()) {
        out << "error: the cases must be a JSON array\n";
        return overall;
    }
    for (const Json& c : cases) {
        // Dumped as JSON, so a text id keeps its quotes and an id of another type can still be
        // printed.
        const std::string id = c.is_object() && c.contains("id") ? c["id"].dump() : "?";
        const auto asked = read_asked(c);
        const Json expect = c.is_object() ? c.value("expect", Json::object()) : Json::object();
        Json got;
        bool pass = false;
        if (!asked) {
            got = Json{{"error", asked.error()}};
        } else {
            got = plan_json(quorvane_ask::planner::plan_bounded(asked->question, asked->categories,
                                                                asked->now, asked->first_weekday,
                                                                asked->history));
            // Only top-level fields of the plan are compared. An empty `expect` passes with any
            // plan, while one that is not an object fails the case.
            pass = expect.is_object();
            for (const auto& [field, value] : expect.items()) {
                if (!got.contains(field) || got[field] != value) pass = false;
            }
        }
        const std::string route =
            expect.is_object() && expect.contains("route") && expect["route"].is_string()
                ? expect["route"].get<std::string>()
                : "(any)";
        // A language given by the case wins over detection. An unreadable case without one is
        // detected from empty text, so it still lands in some group.
        const std::string language =
            c.is_object() && c.value("language", Json()).is_string()
                ? c["language"].get<std::string>()
                : std::string(quorvane_ask::code(quorvane_ask::localization::detect_question_with(
                      asked ? asked->question : std::string(), std::nullopt)));
        // `operator[]` adds a zero score for a new key, and map elements stay in place, so the
        // pointers hold for the loop.
        for (Score* s : {&overall, &by_route[route], &by_language[language]}) {
            ++s->cases;
            if (pass) ++s->passed;
        }
        if (!pass) {
            out << "mismatch " << id << ": " << (asked ? Json(asked->question).dump() : "?")
                << " expected " << expect.dump() << " got " << got.dump() << "\n";
        }
    }
    out << "accuracy: " << percent(overall) << "\n";
    for (const auto& [route, score] : by_route)
        out << "route " << route << ": " << percent(score) << "\n";
    for (const auto& [language, score] : by_language) {
        out << "language " << language << ": " << percent(score) << "\n";
    }
    return overall;
}

}  // namespace quorvane_ask_plan
