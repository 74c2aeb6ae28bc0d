// The answer templates the structural answers and the coverage fill
// themselves: the ones no shared line builder writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask::orchestrator::texts {

std::string today_answer(std::string_view date, AskLanguage language);
std::string notebook_categories(std::string_view list, AskLanguage language);
std::string notebook_empty(AskLanguage language);
std::string notebook_no_categories(AskLanguage language);
std::string topic_done_open(std::string_view topic, AskLanguage language);
std::string topic_done_not_a_todo(std::string_view topic, AskLanguage language);
std::string see_all(std::int64_t n, AskLanguage language);
std::string not_found_quick_look(AskLanguage language);
const localization::ChipSet& chips(AskLanguage language);
const std::string& date_locale(AskLanguage language);

}  // namespace quorvane_ask::orchestrator::texts
