// The text retrieval searches for a semantic question: a follow-up that
// leans on the conversation is searched together with the previous user
// question.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/chat.hpp"

namespace quorvane_ask::planner {

// `history` is oldest first and does not hold the question itself.
std::string retrieval_query(std::string_view question, const std::vector<ChatMessage>& history);

}  // namespace quorvane_ask::planner
