// The planner's English period and due labels ("yesterday", "3 days ago",
// "March", "Jun 12", "Jun 12 – Jul 3", "due Friday") in the answer's
// language, and the lines built on them. Unknown labels pass through in
// English; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::localization {

// A period inside a sentence: the fixed rows, then the window forms, else
// the label unchanged. English labels are returned as they are.
std::string period_label(std::string_view label, AskLanguage language);
// The fixed, counted, month, day and range forms; none for English and for
// a label no form reads.
std::optional<std::string> window_label(std::string_view label, AskLanguage language);
// "Jun 12" as the language writes a day of a month; none for English and
// for anything else.
std::optional<std::string> bare_day(std::string_view label, AskLanguage language);
// The scope phrase of a due list ("due Friday" is "Am Freitag fällig").
std::string due_scope(std::string_view label, AskLanguage language);

std::string completed_scope(std::string_view label, AskLanguage language);
std::string empty_completed(std::string_view label, AskLanguage language);
// The empty recap of a period, the article before the label contracted
// with the word in front of it ("de" + "el viernes" is "del viernes").
std::string empty_summary(std::string_view label, AskLanguage language);
// The answer to a due question with nothing due.
std::string empty_due(std::string_view label, AskLanguage language);

}  // namespace quorvane_ask::localization
