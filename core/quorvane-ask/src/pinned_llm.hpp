// Model-client wrappers of one question: one that refuses every call once
// the question's pin is stale, and one that remembers failed calls.
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/llm.hpp"

namespace quorvane_ask {

// A stale pin fails every call with Cancelled without calling the inner client.
class PinnedLlm final : public LlmClient {
public:
    PinnedLlm(LlmClient& inner, const GenerationPin& pin) : inner_(inner), pin_(pin) {}
    LlmResult<std::string> stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                  const LlmRequestMeta& meta, DeltaSink& sink) override;
    LlmResult<std::string> complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                    const LlmRequestMeta& meta) override;
    LlmResult<std::pair<std::string, bool>> read_all_call(const std::vector<ChatMessage>& messages,
                                                          LlmMode mode, const LlmRequestMeta& meta,
                                                          DeltaSink& sink) override;

private:
    LlmClient& inner_;
    const GenerationPin& pin_;
};

// Keeps (mode, error) for every mode whose latest call failed, oldest
// first. A Transport failure is kept as BadResponse: its message is not
// for the user. The mutex is held only to change or copy the list.
class FailureLog final : public LlmClient {
public:
    explicit FailureLog(LlmClient& inner) : inner_(inner) {}

    LlmResult<std::string> record(LlmMode mode, LlmResult<std::string> result);
    std::optional<std::pair<LlmMode, LlmError>> last_failure() const;

    LlmResult<std::string> stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                  const LlmRequestMeta& meta, DeltaSink& sink) override;
    LlmResult<std::string> complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                    const LlmRequestMeta& meta) override;
    LlmResult<std::pair<std::string, bool>> read_all_call(const std::vector<ChatMessage>& messages,
                                                          LlmMode mode, const LlmRequestMeta& meta,
                                                          DeltaSink& sink) override;

private:
    LlmClient& inner_;
    mutable std::mutex mutex_;
    std::vector<std::pair<LlmMode, LlmError>> failures_;
};

}  // namespace quorvane_ask
