// The model-call vocabulary of the question pipeline: the kinds of call, the
// failure of one call, the streaming sink, the per-question metadata and the
// client interface every answering model implements.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane_ask/chat.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_ask {

enum class LlmMode {
    Qa,
    QaList,
    Summary,
    Intent,
    Fanout,
    ReadallExtract,
    ReadallAnswer,
    ReadallConfirm
};

inline constexpr std::array<LlmMode, 8> all_llm_modes = {
    LlmMode::Qa,     LlmMode::QaList,         LlmMode::Summary,       LlmMode::Intent,
    LlmMode::Fanout, LlmMode::ReadallExtract, LlmMode::ReadallAnswer, LlmMode::ReadallConfirm};

// The mode word sent on the wire.
std::string_view mode_word(LlmMode mode);
// True for the three modes whose reply is an answer to the user.
bool produces_answer(LlmMode mode);

struct LlmError {
    struct Http {
        std::uint16_t status = 0;
        std::optional<std::string> body;
        friend bool operator==(const Http&, const Http&) = default;
    };
    struct Offline {
        friend bool operator==(Offline, Offline) = default;
    };
    struct TimedOut {
        friend bool operator==(TimedOut, TimedOut) = default;
    };
    struct Cancelled {
        friend bool operator==(Cancelled, Cancelled) = default;
    };
    struct BadResponse {
        friend bool operator==(BadResponse, BadResponse) = default;
    };
    struct NoSession {
        friend bool operator==(NoSession, NoSession) = default;
    };
    struct Transport {
        std::string message;
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    using Kind =
        std::variant<Http, Offline, TimedOut, Cancelled, BadResponse, NoSession, Transport>;

    Kind kind;

    template <class T>
    bool is() const noexcept {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    const T* get_if() const noexcept {
        return std::get_if<T>(&kind);
    }

    // "HTTP 500", "HTTP 500 — body", "offline", "unexpected transport failure: x" ...
    std::string to_string() const;

    static LlmError http(std::uint16_t status, std::optional<std::string> body = std::nullopt) {
        return {Http{status, std::move(body)}};
    }
    static LlmError offline() { return {Offline{}}; }
    static LlmError timed_out() { return {TimedOut{}}; }
    static LlmError cancelled() { return {Cancelled{}}; }
    static LlmError bad_response() { return {BadResponse{}}; }
    static LlmError no_session() { return {NoSession{}}; }
    static LlmError transport(std::string message) { return {Transport{std::move(message)}}; }

    friend bool operator==(const LlmError&, const LlmError&) = default;
};

template <class T>
using LlmResult = quorvane_support::Result<T, LlmError>;

// Where streamed answer text goes. Once the callback has asked to stop, the
// sink stays stopped and never calls it again.
class DeltaSink {
public:
    using Callback = std::function<bool(std::string_view)>;  // true: stop
    explicit DeltaSink(Callback callback) : callback_(std::move(callback)) {}

    // True when the sink is (now) stopped.
    bool emit(std::string_view text);
    bool stopped() const noexcept { return stopped_; }

private:
    Callback callback_;
    bool stopped_ = false;
};

inline constexpr std::string_view kQuestionIdNamespace = "quorvane-ask/question-id/1";

struct LlmRequestMeta {
    std::string question_id;  // 32 lower-case hex digits

    // FNV-1a over a 128-bit state of the namespace, the bounded question, the
    // bounded history and the question's clock time, so the same question
    // asked again at another moment gets another id.
    static LlmRequestMeta minted(std::string_view name_space, std::string_view question,
                                 const std::vector<ChatMessage>& history,
                                 std::chrono::system_clock::time_point now);
};

// The only way the pipeline reaches a language model. Implementations may be
// called from any one thread at a time per question.
class LlmClient {
public:
    virtual ~LlmClient() = default;
    virtual LlmResult<std::string> stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                          const LlmRequestMeta& meta, DeltaSink& sink) = 0;
    virtual LlmResult<std::string> complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                            const LlmRequestMeta& meta) = 0;
    // The read-all modes' call; the flag has no reader in this pipeline.
    virtual LlmResult<std::pair<std::string, bool>> read_all_call(
        const std::vector<ChatMessage>& messages, LlmMode mode, const LlmRequestMeta& meta,
        DeltaSink& sink) = 0;
};

}  // namespace quorvane_ask
