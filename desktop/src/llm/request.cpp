/*
 * Builds the parts of one request to the answering endpoint as plain values and sends nothing
 * itself. apply_input_budget measures the messages and, when they are too long in total, cuts the
 * longest one. Its result can then go to request_body, which turns it into the JSON text, while
 * ask_headers and ask_address supply the header lines and the target. The functions share no
 * state, so only the budget step has a required place: before the body is built.
 */
#include "llm/request.hpp"

#include <nlohmann/json.hpp>

#include "net/user_agent.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::llm {

namespace utf8 = quorvane_support::utf8;

std::vector<quorvane_ask::ChatMessage> apply_input_budget(
    std::vector<quorvane_ask::ChatMessage> messages) {
    std::vector<std::size_t> lengths;
    std::size_t total = 0;
    for (const auto& message : messages) {
        lengths.push_back(utf8::scalar_count(message.content));
        total += lengths.back();
    }
    if (total <= kInputBudget) return messages;
    std::size_t longest = 0;
    // Index 0 is the starting candidate. An empty list never gets here, because its total of 0
    // returns above.
    for (std::size_t i = 1; i < lengths.size(); ++i) {
        if (lengths[i] >= lengths[longest]) longest = i;
    }
    const std::size_t others = total - lengths[longest];
    const std::size_t marker = utf8::scalar_count(kTruncationMarker);
    std::size_t allowance = others >= kInputBudget ? 0 : kInputBudget - others;
    // Both subtractions are clamped at 0 because size_t would wrap. With others at 23,980 only 20
    // are left, less than the 47 of the marker, so no content is kept.
    allowance = allowance >= marker ? allowance - marker : 0;
    auto& cut = messages[longest].content;
    // The allowance counts scalars but resize takes bytes; the conversion keeps a multi-byte
    // character from being split.
    cut.resize(utf8::prefix_bytes(cut, allowance));
    cut += kTruncationMarker;
    return messages;
}

std::string request_body(const std::vector<quorvane_ask::ChatMessage>& messages,
                         quorvane_ask::LlmMode mode, std::string_view question_id) {
    // nlohmann's object keeps its keys sorted by byte order; invalid UTF-8
    // in a note is replaced rather than failing the whole request.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& message : messages)
        list.push_back(
            {{"content", message.content}, {"role", quorvane_ask::role_name(message.role)}});
    const nlohmann::json body = {{"messages", std::move(list)},
                                 {"mode", quorvane_ask::mode_word(mode)},
                                 {"question_id", question_id},
                                 {"stream", true}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> ask_headers(std::string_view bearer,
                                     const std::optional<std::string>& device_proof) {
    std::vector<std::string> out = {
        "authorization: Bearer " + std::string(bearer),
        net::user_agent_header(),
        "x-quorvane-client: desktop",
        "x-quorvane-platform: linux",
        "accept: text/event-stream",
        "content-type: application/json",
    };
    if (device_proof) out.push_back("x-quorvane-device-proof: " + *device_proof);
    return out;
}

std::string ask_address(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + std::string(kAskPath);
}

}  // namespace quorvane::llm
