// HttpLlmClient: the question pipeline's client of the answering endpoint
// "/v1/ask". One call trims the messages to the input budget, sends one
// streamed request with the session's bearer and, when the device is bound,
// a fresh device proof per send, retries time-outs and busy replies with
// jittered back-off, renews the session once after a 401, and hands each
// streamed delta to the caller's sink.
//
// Every call holds the upstream gate from its first send until it returns.
// A wait for a busy reply is slept in steps while the question's pin is
// tested, so a switched notebook ends it with Cancelled. Bearer tokens and
// device proofs appear in no error text and no log line.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <quorvane_ask/ask.hpp>
#include <string>
#include <variant>
#include <vector>

#include "auth/device_binding.hpp"
#include "llm/upstream_gate.hpp"
#include "net/rate_limit.hpp"

namespace quorvane::llm {

using UpstreamLimit = net::UpstreamRateLimit;

// What the session renewer answers for a rejected token.
struct FreshToken {
    std::string token;
};
struct NoSessionLeft {};
using RenewOutcome = std::variant<FreshToken, NoSessionLeft, quorvane_ask::LlmError>;
using Renewer = std::function<RenewOutcome(const std::string& rejected)>;

// The client's time and its limits. Tests shorten the idle limit and
// replace the sleeps; the application keeps these values.
struct CallTiming {
    std::chrono::milliseconds connect{10'000};
    // Sending and reading both fail after this long without a byte; a
    // reply that keeps streaming is never cut off.
    std::chrono::milliseconds idle{60'000};
    std::function<void(std::chrono::milliseconds)> sleep;         // empty: the thread sleeps
    std::function<std::chrono::system_clock::time_point()> wall;  // empty: the system clock
};

class HttpLlmClient final : public quorvane_ask::LlmClient {
public:
    static constexpr unsigned kMaxRetries = 4;

    HttpLlmClient(std::string base, std::optional<std::string> bearer, UpstreamGate gate,
                  CallTiming timing = {});
    // Refuses every call with `error`, sending nothing.
    static HttpLlmClient refusing(std::string base, quorvane_ask::LlmError error,
                                  UpstreamGate gate);

    void set_binding(std::optional<auth::DeviceBinding> binding) { binding_ = std::move(binding); }
    void set_renewer(Renewer renew) { renew_ = std::move(renew); }
    // Waits for busy replies end with Cancelled once this pin is stale. The
    // pin outlives the client's calls.
    void set_pin(const quorvane_ask::GenerationPin* pin) { pin_ = pin; }
    // Retries of time-outs and busy replies per call (renewals not counted).
    void set_max_retries(unsigned retries) { max_retries_ = retries; }

    quorvane_ask::LlmResult<std::string> stream(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) override;
    quorvane_ask::LlmResult<std::string> complete(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const quorvane_ask::LlmRequestMeta& meta) override;
    quorvane_ask::LlmResult<std::pair<std::string, bool>> read_all_call(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const quorvane_ask::LlmRequestMeta& meta, quorvane_ask::DeltaSink& sink) override;

    // What the last failed call learnt of an upstream rate limit; a
    // successful call leaves it as it was.
    UpstreamLimit upstream_limit() const;
    // The last call's reply stopped at the model's length limit.
    bool truncated() const noexcept { return truncated_.load(); }
    // The bearer the next call sends (renewed after a 401).
    std::optional<std::string> bearer() const;

private:
    struct Refusing {};
    HttpLlmClient(std::string base, quorvane_ask::LlmError error, UpstreamGate gate, Refusing);

    quorvane_ask::LlmResult<std::string> attempt(
        const std::vector<quorvane_ask::ChatMessage>& messages, quorvane_ask::LlmMode mode,
        const std::string& question_id, quorvane_ask::DeltaSink& sink, UpstreamLimit& limit);
    // False when the pin went stale during the wait.
    bool wait(std::chrono::milliseconds total);
    std::chrono::system_clock::time_point wall_now() const;

    std::string base_;
    std::optional<quorvane_ask::LlmError> refusal_;
    std::optional<auth::DeviceBinding> binding_;
    UpstreamGate gate_;
    mutable std::mutex limit_mutex_;
    UpstreamLimit upstream_limit_{};
    std::atomic<bool> truncated_{false};
    mutable std::mutex bearer_mutex_;
    std::optional<std::string> bearer_;
    Renewer renew_;
    const quorvane_ask::GenerationPin* pin_ = nullptr;
    unsigned max_retries_ = kMaxRetries;
    CallTiming timing_;
};

}  // namespace quorvane::llm
