// What one "ask_answer" question brings to the ask state, and what the ask
// state holds to answer it: the host's clock, zone and week start, where
// the answering client connects, and the pipeline it hands the question to.
// The application sets these once at start-up; tests and the evaluation
// tool set their own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ask/answer_args.hpp"
#include "ask/answer_dto.hpp"
#include "ask/ask_session.hpp"
#include "ask/pipeline.hpp"
#include "auth/device_binding.hpp"
#include "dto/convert.hpp"
#include "error/bridge_error.hpp"
#include "llm/http_llm_client.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::ask {

// Where each question's answering client connects, and its timing.
struct ClientSource {
    std::string base;
    llm::CallTiming timing = {};
    unsigned max_retries = llm::HttpLlmClient::kMaxRetries;
};

struct AnswerHost {
    std::function<dto::Converted<quorvane_storage::domain::Timestamp>()> clock = dto::host_now;
    // The system's IANA zone name; none, or a name the zone table does not
    // know, computes in UTC.
    std::function<std::optional<std::string>()> zone_name = [] {
        return std::optional<std::string>();
    };
    std::chrono::weekday week_start = std::chrono::Monday;
    ClientSource clients;
    AskPipeline pipeline = core_pipeline();
};

struct AnswerRequest {
    AskSession session = SessionAbsent{};
    std::optional<auth::DeviceBinding> binding;
    bool cloud_permitted = false;
    std::string question;
    std::vector<ChatMessageDto> history;
    std::vector<std::string> previously_cited;
    bool list_answers = true;
    // The user's preferred languages, for the question's language hint.
    std::vector<std::string> preferred_languages;
    // The visible answer text so far, each time it grows; may be empty.
    std::function<void(std::string_view)> on_delta;
};

using AnswerResult = quorvane_support::Result<AnswerDto, error::BridgeError>;

// The zone `name` names, "UTC" when it is none or unknown.
std::string zone_or_utc(const std::optional<std::string>& name);

// The needs-pack answer's text: the pack's message with a capital first
// letter and exactly one closing full stop.
std::string pack_sentence(std::string_view message);

}  // namespace quorvane::ask
