// The time window of a read-all question ("since March", "in 2024",
// "今年", "3月から") and the word tests around it: words that look like
// periods but are not, and whether a question carries a verb frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/readall/table.hpp"
#include "readall/words.hpp"

namespace quorvane_ask::readall::plan {

using planner::periods::Period;
using Resolver = std::function<std::optional<Period>(std::string_view)>;

// `blanked` is the normalised question with the language's neutral cues
// blanked. A since reading first, then the period reader, this year, an
// explicit year and a CJK month.
std::optional<Period> question_window(std::string_view blanked, const calendar::ZonedDateTime& now,
                                      date::weekday first_weekday, const LangTables& tables);
// A short text as a window; unlike a question, a bare year counts.
std::optional<Period> time_in(std::string_view text, const calendar::ZonedDateTime& now,
                              date::weekday first_weekday, const LangTables& tables);

// The words whose span starts at or after `from`, at most `most`.
std::vector<std::string> since_window(std::string_view text, const Spans& spans, std::size_t from,
                                      std::size_t most);
// The first `length` words resolve to a window, and the words before the
// shortest part that gives the same window are all openers.
std::optional<Period> time_opening(const std::vector<std::string>& words, std::size_t length,
                                   const Resolver& resolve, const std::set<std::string>& openers);
// The first `length` characters resolve, and no shorter tail of them does
// to the same window.
std::optional<Period> time_opening_chars(const std::u32string& chars, std::size_t length,
                                         const Resolver& resolve);
// The longest tail of `chars` that resolves to a window ending right at
// their end.
std::optional<Period> time_closing_chars(const std::u32string& chars, const Resolver& resolve);

struct ExplicitYear {
    std::int32_t year = 0;
    Span digits;
};
// A year a preposition introduces or 年/년 follows, unless a unit or a
// currency stands beside it.
std::optional<ExplicitYear> explicit_year(std::string_view text);
std::optional<Period> year_period(std::int32_t year, const date::time_zone* zone,
                                  std::string label);
// "3月", "11월": that month of this year, or of last year when it has not
// come yet.
std::optional<Period> cjk_month(std::string_view text, const calendar::ZonedDateTime& now);

// `text` with the words that only look like periods ("gym days",
// "mayor's") blanked.
std::string without_period_lookalikes(std::string_view text);
bool is_period_compound(std::string_view word);
bool is_period_word(std::string_view word);

// The question carries a verb frame ("did i", "j'ai ... acheté", a past
// ending).
bool has_frame(std::string_view text, const LangTables& tables, AskLanguage language);
bool has_past_ending(std::string_view text, const LangTables& tables, AskLanguage language);

}  // namespace quorvane_ask::readall::plan
