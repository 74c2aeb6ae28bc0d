// One model turn of an answer: the prompt sent, the reply shown while it
// streams, and the finished reply read into an answer.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/composer/prompt.hpp"
#include "quorvane_ask/llm.hpp"

namespace quorvane_ask::composer {

// Takes the whole visible text so far; true asks the stream to stop.
using VisibleSink = std::function<bool(std::string_view)>;

// The mode a turn is sent with.
LlmMode mode_of(const prompt::PromptInputs& inputs);

// Without a sink the reply is fetched whole. No notes and no history answer
// the nothing-found refusal without calling the client.
LlmResult<AskAnswer> run(const prompt::PromptInputs& inputs, std::span<const ChatMessage> history,
                         LlmClient& client, const LlmRequestMeta& meta,
                         const VisibleSink* sink = nullptr);

}  // namespace quorvane_ask::composer
