// AnsweringLlm: what the host hands the question pipeline in place of its
// HTTP client. A transport failure's text is the HTTP library's, not the
// user's: it reaches the pipeline as BadResponse.
#pragma once

#include <quorvane_ask/ask.hpp>

namespace quorvane::ask {

class AnsweringLlm final : public quorvane_ask::LlmClient {
public:
    explicit AnsweringLlm(quorvane_ask::LlmClient& inner) : inner_(inner) {}

    quorvane_ask::LlmResult<std::string> stream(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) override;
    quorvane_ask::LlmResult<std::string> complete(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const quorvane_ask::LlmRequestMeta& meta) override;
    quorvane_ask::LlmResult<std::pair<std::string, bool>> read_all_call(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) override;

private:
    quorvane_ask::LlmClient& inner_;
};

}  // namespace quorvane::ask
