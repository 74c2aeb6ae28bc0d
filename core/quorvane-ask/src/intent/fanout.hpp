// The fan-out: three alternate English search phrasings the answering model
// proposes for a question that found nothing confident. The reply is data:
// only the strings of its first JSON array are read, and a phrasing with a
// number the question lacks, or a repeat, is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/llm.hpp"

namespace quorvane_ask::intent::fanout {

// At most three phrasings; never fails (a failed call gives none).
std::vector<std::string> probes(std::string_view question, LlmClient& model,
                                const LlmRequestMeta& meta);

std::vector<ChatMessage> messages(std::string_view question);

std::vector<std::string> parse(std::string_view reply, std::string_view question);

}  // namespace quorvane_ask::intent::fanout
