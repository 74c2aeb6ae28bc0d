// The intent fallback: when the planner's word lists send a question down
// the semantic path and nothing confident is found, the answering model
// classifies it in one JSON object. The reply is data: only its "intent",
// "period", "category_name", "rewritten_query" and "exclude_terms" members
// are read, and a structural intent survives only when the rewritten query
// holds nothing but structural words.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/llm.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::intent::fallback {

using quorvane_storage::repository::Entry;

struct IntentReading {
    std::vector<std::string> excludes;  // trimmed, none empty
    std::optional<std::string> rewritten_query;
    std::optional<planner::AskPlan> plan;
    friend bool operator==(const IntentReading&, const IntentReading&) = default;
};

// Never fails: a failed call gives the empty reading (the model client's
// failure log keeps the failure).
IntentReading understand(std::string_view question, LlmClient& model, const LlmRequestMeta& meta,
                         const calendar::ZonedDateTime& now, date::weekday first_weekday,
                         const std::vector<AskCategoryRef>& categories);

// The system prompt and the question as given.
std::vector<ChatMessage> messages(std::string_view question,
                                  const std::vector<AskCategoryRef>& categories);

IntentReading understand_reply(std::string_view reply, const calendar::ZonedDateTime& now,
                               date::weekday first_weekday,
                               const std::vector<AskCategoryRef>& categories);

// The plan the reply's intent names, before the structural-word gate.
std::optional<planner::AskPlan> parse(std::string_view reply, const calendar::ZonedDateTime& now,
                                      date::weekday first_weekday,
                                      const std::vector<AskCategoryRef>& categories);

// The first balanced {...} slice; braces inside strings count like any other.
std::optional<std::string_view> extract_json_object(std::string_view text);

// Lower-cased runs of letters and digits (Unicode classes).
std::vector<std::string> tokens(std::string_view text);

// A due plan over a period that has not ended; none for no period or "today".
std::optional<planner::plan::Due> forward_due(const std::optional<planner::periods::Period>& period,
                                              const calendar::ZonedDateTime& now);
planner::periods::Period this_week(const calendar::ZonedDateTime& now, date::weekday first_weekday);

// The entries no exclusion names, in order: an exclusion names an entry by a
// whole word (or whole phrase) of its folded text or by its category's
// folded name. `names` maps category id text to name.
std::vector<Entry> applying_excludes(const std::vector<std::string>& excludes,
                                     const std::vector<Entry>& entries,
                                     const std::map<std::string, std::string>& names);

// The survivors, and how many of them came from the first `confident`.
std::pair<std::vector<Entry>, std::size_t> applying_excludes_banded(
    const std::vector<std::string>& excludes, const std::vector<Entry>& entries,
    std::size_t confident, const std::map<std::string, std::string>& names);

}  // namespace quorvane_ask::intent::fallback
