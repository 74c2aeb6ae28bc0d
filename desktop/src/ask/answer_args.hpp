// What "ask_answer" reads of its call: the conversation's earlier turns as
// the page sends them, and the previous answer's cited ids.
#pragma once

#include <nlohmann/json.hpp>
#include <quorvane_ask/ask.hpp>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::ask {

// One earlier turn: {"role", "content"} (other keys ignored) or the pair
// [role, content].
struct ChatMessageDto {
    std::string role;
    std::string content;
    bool operator==(const ChatMessageDto&) const = default;
};

quorvane_support::Result<ChatMessageDto, std::string> read_chat_message(
    const nlohmann::json& value);
quorvane_support::Result<std::vector<ChatMessageDto>, std::string> read_history(
    const nlohmann::json& value);

// Ids that do not parse are skipped; the others keep their order.
std::vector<quorvane_storage::domain::Uuid> cited_ids(const std::vector<std::string>& texts);

}  // namespace quorvane::ask

namespace quorvane::ask::inner {

// Only the exact words "system" and "assistant" name their roles; every
// other word, whatever its case, is the user's.
std::vector<quorvane_ask::ChatMessage> to_messages(const std::vector<ChatMessageDto>& history);

}  // namespace quorvane::ask::inner
