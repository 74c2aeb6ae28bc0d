/*
 * Wraps a model client in two ways behind the same interface. PinnedLlm checks its pin before each
 * call is forwarded, while FailureLog forwards first and then passes the outcome of stream and
 * complete through record, which last_failure reads back. Both hold references, so the inner
 * client and the pin must outlive them.
 */
#include "pinned_llm.hpp"

namespace quorvane_ask {

LlmResult<std::string> PinnedLlm::stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                         const LlmRequestMeta& meta, DeltaSink& sink) {
    // Checked once, at the start: a pin that goes stale during the call is not noticed here.
    if (pin_.stale()) return quorvane_support::fail(LlmError::cancelled());
    return inner_.stream(messages, mode, meta, sink);
}

LlmResult<std::string> PinnedLlm::complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                           const LlmRequestMeta& meta) {
    if (pin_.stale()) return quorvane_support::fail(LlmError::cancelled());
    return inner_.complete(messages, mode, meta);
}

LlmResult<std::pair<std::string, bool>> PinnedLlm::read_all_call(
    const std::vector<ChatMessage>& messages, LlmMode mode, const LlmRequestMeta& meta,
    DeltaSink& sink) {
    if (pin_.stale()) return quorvane_support::fail(LlmError::cancelled());
    return inner_.read_all_call(messages, mode, meta, sink);
}

// Hands the result back unchanged, so the caller still sees a Transport error that the list holds
// as BadResponse. A success removes every failure of its mode; repeated failures add up until
// then.
LlmResult<std::string> FailureLog::record(LlmMode mode, LlmResult<std::string> result) {
    std::lock_guard lock(mutex_);
    if (result) {
        std::erase_if(failures_, [mode](const auto& pair) { return pair.first == mode; });
    } else if (result.error().is<LlmError::Transport>()) {
        failures_.emplace_back(mode, LlmError::bad_response());
    } else {
        failures_.emplace_back(mode, result.error());
    }
    return result;
}

// Returns a copy made under the lock. If mode A fails, then B fails and later succeeds, the answer
// is A's failure.
std::optional<std::pair<LlmMode, LlmError>> FailureLog::last_failure() const {
    std::lock_guard lock(mutex_);
    if (failures_.empty()) return std::nullopt;
    return failures_.back();
}

LlmResult<std::string> FailureLog::stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                          const LlmRequestMeta& meta, DeltaSink& sink) {
    // The inner call finishes before record takes the mutex, so a long stream does not block
    // readers of the log.
    return record(mode, inner_.stream(messages, mode, meta, sink));
}

LlmResult<std::string> FailureLog::complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                            const LlmRequestMeta& meta) {
    return record(mode, inner_.complete(messages, mode, meta));
}

LlmResult<std::pair<std::string, bool>> FailureLog::read_all_call(
    const std::vector<ChatMessage>& messages, LlmMode mode, const LlmRequestMeta& meta,
    DeltaSink& sink) {
    // Goes around record: the outcome neither adds a failure nor clears one.
    return inner_.read_all_call(messages, mode, meta, sink);
}

}  // namespace quorvane_ask
