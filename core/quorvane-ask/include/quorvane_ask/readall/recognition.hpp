// Recognising a question that only every matching note can answer (a list,
// a total, a count, an extreme, the first or last time, a summary, the
// state of something), from phrase rows alone, and its topic and search
// terms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/readall/table.hpp"

namespace quorvane_ask::readall::plan {

struct ReadAllPlan {
    ReadAllMeasure measure = ReadAllMeasure::List;
    std::optional<AmountKind> kind;
    bool money = false;
    std::string topic;  // never empty
    std::optional<planner::periods::Period> window;
    friend bool operator==(const ReadAllPlan&, const ReadAllPlan&) = default;
};

// `question` is the text to read, `untouched` the question as asked.
std::optional<ReadAllPlan> plan_asked(std::string_view question, std::string_view untouched,
                                      const calendar::ZonedDateTime& now,
                                      date::weekday first_weekday);

// The topic words of the blanked question, spelt as the user wrote them.
std::optional<std::vector<std::string>> topic(std::string_view blanked, std::string_view untouched,
                                              std::string_view question, AskLanguage language,
                                              const LangTables& tables);

// A Korean particle off the end of `word`, "이" and "가" only off the last
// topic word, never leaving fewer than two characters.
std::string trim_hangul_particle(std::string_view word, const Rows& particles, bool last);

// A plan's topic as search terms; a Korean word also in the particle forms
// the question writes, and its stem where the vocabulary knows it.
std::vector<std::string> search_terms(std::string_view topic, std::string_view question,
                                      const std::map<std::string, std::int64_t>& known_words);

}  // namespace quorvane_ask::readall::plan
