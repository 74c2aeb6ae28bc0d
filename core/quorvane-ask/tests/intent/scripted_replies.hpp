// A model client that answers each call from a script and keeps what it was sent.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_ask/llm.hpp"

namespace quorvane_ask::testing {

// The nth call gets the nth reply, whichever of the three methods is used, since they share one
// script. Fill the replies before the first call.
class ScriptedReplies final : public LlmClient {
public:
    std::vector<LlmResult<std::string>> replies;
    std::vector<std::pair<LlmMode, std::vector<ChatMessage>>> sent;

    // The sink is left untouched: the scripted text arrives only as the return value, never in
    // pieces.
    LlmResult<std::string> stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                  const LlmRequestMeta&, DeltaSink&) override {
        return next(messages, mode);
    }
    LlmResult<std::string> complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                    const LlmRequestMeta&) override {
        return next(messages, mode);
    }
    LlmResult<std::pair<std::string, bool>> read_all_call(const std::vector<ChatMessage>& messages,
                                                          LlmMode mode, const LlmRequestMeta&,
                                                          DeltaSink&) override {
        auto reply = next(messages, mode);
        // The error is wrapped again because the two result types differ.
        if (!reply) return quorvane_support::fail(reply.error());
        return std::pair{*reply, false};
    }

private:
    LlmResult<std::string> next(const std::vector<ChatMessage>& messages, LlmMode mode) {
        // Recording comes first, so the size is already this call's number. With two replies, a
        // third call sees 3 > 2 and gets an error instead of reading past the end, and it is still
        // recorded.
        sent.emplace_back(mode, messages);
        if (sent.size() > replies.size()) return quorvane_support::fail(LlmError::bad_response());
        return replies[sent.size() - 1];
    }
};

}  // namespace quorvane_ask::testing
