// The fixed English texts of the answer, recap and list prompts, with their
// slots in braces. Text for the model is English whatever the question's
// language; the prompts ask the model to answer in the question's language.
#pragma once

#include <string_view>

namespace quorvane_ask::composer::prompt::texts {

extern const std::string_view answer_prompt;
extern const std::string_view hedge_rule;
extern const std::string_view clarify_rule;
extern const std::string_view list_rule;
extern const std::string_view date_words_reminder;
extern const std::string_view glossary_header;
extern const std::string_view related_header;
extern const std::string_view no_confident_matches;
extern const std::string_view no_new_notes;
extern const std::string_view recap_prompt;
extern const std::string_view list_prompt;
extern const std::string_view text_date_rule;

}  // namespace quorvane_ask::composer::prompt::texts
