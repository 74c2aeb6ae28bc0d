// One provider clean-up as data: the conversation sent, the request body of
// each API kind, and how a reply's body becomes the cleaned text.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup/cleanup_error.hpp"
#include "cleanup/provider/presets.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup::provider {

// The three fixed example exchanges, then the transcript; every user turn
// wrapped in <dictation> tags so the model treats it as text to clean.
nlohmann::json turns(std::string_view transcript);

// The user's instructions when they say anything, else the built-in ones.
std::string system_text(std::optional<std::string_view> instructions);

// The messages API's output limit: twice the transcript's bytes plus 16,
// at most 4096.
std::size_t max_tokens(std::string_view transcript);

// Compact JSON, keys in byte order; no temperature, no streaming flag and,
// for chat completions, no output limit.
std::string request_body(ApiKind api, std::string_view model, std::string_view system,
                         std::string_view transcript);

// The text of every "text" block of a messages reply's "content", in order.
std::string read_messages(const nlohmann::json& content);

// A 2xx reply's body (already known to be UTF-8) as the cleaned text: a cut
// reply is "output_cap", anything not where it belongs "bad_reply", and a
// leading <think> block is dropped.
quorvane_support::Result<std::string, CleanupError> read_reply(ApiKind api, std::string_view body);

CleanupError error_of(CleanupError::Code code);

}  // namespace quorvane::cleanup::provider
