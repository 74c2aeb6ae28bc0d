/*
 * Turns prompt inputs and chat history into an answer: it builds the messages, calls the client
 * and parses the reply. With neither entries nor history it refuses before any client call. With a
 * sink the client streams and visible text is passed on as it arrives, yet the answer is still
 * parsed from the reply the client returns at the end.
 */
#include "quorvane_ask/composer/run.hpp"

#include <string>

#include "composer/reply_text.hpp"
#include "quorvane_ask/composer/parse.hpp"

namespace quorvane_ask::composer {

// An explicit structured kind wins; list_shaped is consulted when the kind is None.
LlmMode mode_of(const prompt::PromptInputs& inputs) {
    switch (inputs.structured) {
        case prompt::Structured::Recap:
            return LlmMode::Summary;
        case prompt::Structured::List:
            return LlmMode::QaList;
        case prompt::Structured::None:
            break;
    }
    return inputs.list_shaped ? LlmMode::QaList : LlmMode::Qa;
}

LlmResult<AskAnswer> run(const prompt::PromptInputs& inputs, std::span<const ChatMessage> history,
                         LlmClient& client, const LlmRequestMeta& meta, const VisibleSink* sink) {
    if (inputs.entries.empty() && history.empty()) {
        return AskAnswer::refusing(RefusalKind::NotFound, inputs.language);
    }
    const std::vector<ChatMessage> messages = prompt::build_messages(inputs, history);
    const LlmMode mode = mode_of(inputs);
    LlmResult<std::string> reply = [&]() -> LlmResult<std::string> {
        if (!sink) return client.complete(messages, mode, meta);
        parse::DisplayStream shown;
        DeltaSink deltas([&](std::string_view piece) {
            const std::string_view visible = shown.push(piece);
            // Pieces that add nothing visible are held back from the sink.
            if (visible.empty()) return false;
            return (*sink)(visible);
        });
        return client.stream(messages, mode, meta, deltas);
    }();
    if (!reply) return quorvane_support::fail(std::move(reply).error());
    // The parser gets entries in the order serialization_order gives, not as they lie in
    // inputs.entries.
    std::vector<Entry> numbered;
    for (std::size_t index : prompt::serialization_order(inputs)) {
        numbered.push_back(inputs.entries[index]);
    }
    AskAnswer answer = parse::parse(reply.value(), numbered, inputs.question);
    // A blank text counts as a failure unless the answer asks for clarification.
    if (!answer.clarify && reply_text::trim_white(answer.text).empty()) {
        return quorvane_support::fail(LlmError::bad_response());
    }
    answer.written_by_service = true;
    return answer;
}

}  // namespace quorvane_ask::composer
