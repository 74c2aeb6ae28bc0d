/*
 * Forwards each kind of model call to the wrapped client's stream and filters the result through
 * hidden_transport, so all three share one error rule. The wrapped client is held by reference and
 * must outlive this object.
 */
#include "ask/answering_llm.hpp"

namespace quorvane::ask {

namespace {

// Only Transport is replaced; other errors and successful text pass unchanged.
quorvane_ask::LlmResult<std::string> hidden_transport(quorvane_ask::LlmResult<std::string> result) {
    if (!result && result.error().is<quorvane_ask::LlmError::Transport>())
        return quorvane_support::fail(quorvane_ask::LlmError::bad_response());
    return result;
}

}  // namespace

quorvane_ask::LlmResult<std::string> AnsweringLlm::stream(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) {
    return hidden_transport(inner_.stream(messages, mode, meta, sink));
}

quorvane_ask::LlmResult<std::string> AnsweringLlm::complete(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const quorvane_ask::LlmRequestMeta& meta) {
    // This sink drops every piece, as the caller wants only the whole text that stream returns.
    quorvane_ask::DeltaSink sink([](std::string_view) { return false; });
    return hidden_transport(inner_.stream(messages, mode, meta, sink));
}

quorvane_ask::LlmResult<std::pair<std::string, bool>> AnsweringLlm::read_all_call(
    const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
    const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) {
    auto text = hidden_transport(inner_.stream(messages, mode, meta, sink));
    // The error is wrapped again because the two result types differ. On success the flag is
    // always false.
    if (!text) return quorvane_support::fail(text.error());
    return std::pair{std::move(*text), false};
}

}  // namespace quorvane::ask
