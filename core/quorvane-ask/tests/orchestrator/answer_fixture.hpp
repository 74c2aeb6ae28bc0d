// A notebook, a scripted answering model and settings for the question
// entry and the semantic path, with the steps the path calls on replaced
// one at a time: each test scripts exactly the outcome it is about.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "notebook_doubles.hpp"
#include "orchestrator/gates.hpp"
#include "orchestrator/steps.hpp"
#include "quorvane_ask/orchestrator/ask.hpp"
#include "ranking_doubles.hpp"

namespace quorvane_ask::testing::answering {

using orchestrator::Retrieval;
using Reply = std::variant<std::string, LlmError>;

// Replies in order, streamed three bytes at a time; records every call.
class StreamingModel final : public LlmClient {
public:
    struct Call {
        LlmMode mode;
        std::vector<ChatMessage> messages;
        std::string question_id;
    };
    std::deque<Reply> replies;
    std::vector<Call> calls;
    // Runs after each delta the sink took.
    std::function<void()> after_delta;

    std::string prompt_of(std::size_t call) const {
        std::string all;
        for (const auto& m : calls.at(call).messages) all += m.content + "\n";
        return all;
    }
    LlmResult<std::string> stream(const std::vector<ChatMessage>& messages, LlmMode mode,
                                  const LlmRequestMeta& meta, DeltaSink& sink) override {
        auto reply = next(messages, mode, meta);
        if (!reply) return reply;
        const std::string& text = reply.value();
        for (std::size_t at = 0; at < text.size(); at += 3) {
            if (sink.emit(text.substr(at, 3))) break;
            if (after_delta) after_delta();
        }
        return reply;
    }
    LlmResult<std::string> complete(const std::vector<ChatMessage>& messages, LlmMode mode,
                                    const LlmRequestMeta& meta) override {
        return next(messages, mode, meta);
    }
    LlmResult<std::pair<std::string, bool>> read_all_call(const std::vector<ChatMessage>&, LlmMode,
                                                          const LlmRequestMeta&,
                                                          DeltaSink&) override {
        return quorvane_support::fail(LlmError::bad_response());
    }

private:
    LlmResult<std::string> next(const std::vector<ChatMessage>& messages, LlmMode mode,
                                const LlmRequestMeta& meta) {
        calls.push_back({mode, messages, meta.question_id});
        if (replies.empty()) return quorvane_support::fail(LlmError::bad_response());
        Reply reply = std::move(replies.front());
        replies.pop_front();
        if (auto* error = std::get_if<LlmError>(&reply)) return quorvane_support::fail(*error);
        return std::get<std::string>(reply);
    }
};

// A reply that cites note 1 and quotes it, in the answer prompt's protocol.
inline std::string citing_first(const std::string& says) {
    return says + "\nCITATIONS: 1";
}
inline const std::string kNothingFound = "I couldn't find anything about that in your notes.";

inline Retrieval found(std::vector<Entry> entries, std::uint64_t confident,
                       std::vector<float> scores = {}) {
    Retrieval r;
    r.entries = std::move(entries);
    for (const auto& e : r.entries) r.ids.push_back(e.id);
    r.confident = confident;
    r.scores = std::move(scores);
    r.corpus_count = static_cast<std::int64_t>(r.entries.size());
    return r;
}

// The model's readings of a question make calls of their own; tests that
// are not about them keep the scripted replies for the answer turn.
inline orchestrator::Steps quiet_model_readings(orchestrator::Steps steps) {
    steps.understand = [](const AskSettings&, std::string_view, LlmClient&, const LlmRequestMeta&) {
        return orchestrator::IntentReading{};
    };
    steps.probes = [](std::string_view, LlmClient&, const LlmRequestMeta&) {
        return std::vector<std::string>{};
    };
    return steps;
}

struct AnswerFixture : ::testing::Test {
    std::vector<Entry> stored = {note(1, "dentist appointment on Friday at nine"),
                                 note(2, "roof repair quote from Ana"),
                                 note(3, "garden fence paint colour")};
    MemoryLease notebook{stored};
    StreamingModel model;
    OverlapReranker reranker;
    orchestrator::Steps steps = quiet_model_readings(orchestrator::pipeline_steps());
    std::vector<std::string> searched;  // every retry search's query

    AskSettings settings() {
        AskSettings s;
        s.now = ZonedNow{
            std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{10}, "UTC"};
        s.confident_cap = 8;
        s.band_margin = 4.0f;
        s.lease = &notebook;
        s.model = &model;
        s.has_model = true;
        s.reranker = &reranker;
        s.week_start = std::chrono::Monday;
        return s;
    }
    // The first search gives `first`; every retry search of `query` gives
    // what `retries` holds for it, else nothing.
    void script_search(Retrieval first, std::map<std::string, Retrieval> retries = {}) {
        steps.semantic = [first](const AskSettings&, std::string_view,
                                 const std::vector<ChatMessage>&, AskLanguage,
                                 const std::optional<std::string>&,
                                 const orchestrator::OptionalTopic&,
                                 bool) -> AskResult<orchestrator::SemanticRetrieval> {
            return orchestrator::SemanticRetrieval{first, {}, false};
        };
        steps.search = [this, retries](
                           const AskSettings&,
                           std::string_view query) -> AskResult<orchestrator::Reranked> {
            searched.emplace_back(query);
            const auto hit = retries.find(std::string(query));
            if (hit == retries.end()) return orchestrator::Reranked{};
            return orchestrator::Reranked{hit->second.entries, hit->second.confident};
        };
    }
    AskResult<AskAnswer> ask(std::string_view question,
                             const std::vector<ChatMessage>& history = {},
                             const std::vector<Uuid>& cited = {},
                             DeltaSink::Callback on_delta = {}) {
        return orchestrator::pinned_ask_with(steps, settings(), question, history, cited,
                                             std::move(on_delta), std::nullopt);
    }
};

}  // namespace quorvane_ask::testing::answering
