/*
 * Turns the conversation data sent by the page into the types the answering code takes. History
 * passes through two steps: the JSON is first checked into plain turns, and `to_messages` later
 * gives each turn its role. Reading history is strict and stops at the first fault, whereas cited
 * ids are filtered leniently.
 */
#include "ask/answer_args.hpp"

#include "dispatch/args.hpp"
#include "dto/read.hpp"

namespace quorvane::ask {

using quorvane_support::fail;
using quorvane_support::Result;

Result<ChatMessageDto, std::string> read_chat_message(const nlohmann::json& value) {
    ChatMessageDto out;
    if (value.is_array()) {
        // The size is checked before indexing, because reading past the end of a const JSON array
        // is undefined. A one-element array gives "invalid length 1, expected struct
        // ChatMessageDto with 2 elements".
        if (value.size() != 2)
            return fail("invalid length " + std::to_string(value.size()) +
                        ", expected struct ChatMessageDto with 2 elements");
        if (auto fault = dto::read::text(value[0], out.role)) return fail(fault->message);
        if (auto fault = dto::read::text(value[1], out.content)) return fail(fault->message);
        return out;
    }
    // The readers capture `out` by reference and fill it while `record` runs, so they must not be
    // kept beyond this function.
    const std::vector<dto::read::Field> fields = {
        {"role", true, [&](const nlohmann::json& v) { return dto::read::text(v, out.role); }},
        {"content", true, [&](const nlohmann::json& v) { return dto::read::text(v, out.content); }},
    };
    if (auto fault = dto::read::record(value, "struct ChatMessageDto", fields))
        return fail(fault->message);
    return out;
}

Result<std::vector<ChatMessageDto>, std::string> read_history(const nlohmann::json& value) {
    if (!value.is_array()) return fail(dispatch::mismatch(value, "a sequence"));
    std::vector<ChatMessageDto> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto one = read_chat_message(item);
        // One bad turn rejects the whole history, so no conversation with a gap is passed on.
        if (!one) return fail(std::move(one).error());
        out.push_back(std::move(*one));
    }
    return out;
}

std::vector<quorvane_storage::domain::Uuid> cited_ids(const std::vector<std::string>& texts) {
    std::vector<quorvane_storage::domain::Uuid> out;
    for (const auto& text : texts)
        if (auto id = quorvane_storage::domain::Uuid::parse(text)) out.push_back(*id);
    return out;
}

namespace inner {

std::vector<quorvane_ask::ChatMessage> to_messages(const std::vector<ChatMessageDto>& history) {
    std::vector<quorvane_ask::ChatMessage> out;
    out.reserve(history.size());
    for (const auto& turn : history) {
        const auto role = turn.role == "system"      ? quorvane_ask::Role::System
                          : turn.role == "assistant" ? quorvane_ask::Role::Assistant
                                                     : quorvane_ask::Role::User;
        out.push_back({turn.content, role});
    }
    return out;
}

}  // namespace inner

}  // namespace quorvane::ask
