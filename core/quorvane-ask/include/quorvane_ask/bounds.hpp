// The limits on what one question and its history may carry into the
// planner, the prompts and the request.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "quorvane_ask/chat.hpp"

namespace quorvane_ask {

// Unicode scalar values per question and per user turn.
inline constexpr std::size_t kQuestionLimit = 500;

// A view into `question`: unchanged when within the limit; else leading
// white space trimmed and, when still too long, cut after the limit with
// the cut's trailing white space trimmed.
std::string_view bounded_question(std::string_view question);

// `text` without Unicode white space at either end.
std::string_view trimmed(std::string_view text);

// Every user turn bounded as a question; system and assistant turns whole.
std::vector<ChatMessage> bounded_history(const std::vector<ChatMessage>& history);

// True when some user turn changes under the bound, so that callers copy
// the history only then.
bool history_needs_bound(const std::vector<ChatMessage>& history);

}  // namespace quorvane_ask
