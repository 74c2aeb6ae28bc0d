// What one request to the answering endpoint carries: the messages within
// the input budget, the body and the address.
#pragma once

#include <cstddef>
#include <optional>
#include <quorvane_ask/ask.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::llm {

// The budget counts Unicode scalar values over all message contents.
inline constexpr std::size_t kInputBudget = 24'000;
inline constexpr std::string_view kTruncationMarker =
    "\n\u2026[context truncated to fit the request budget]";

// Unchanged within the budget; else the longest message (the later of equal
// ones) keeps what the others leave, less the marker, and ends with the
// marker. When the others alone exceed the budget it is the marker alone.
std::vector<quorvane_ask::ChatMessage> apply_input_budget(
    std::vector<quorvane_ask::ChatMessage> messages);

// Compact JSON with its keys in byte order:
// {"messages":[{"content":…,"role":…}],"mode":…,"question_id":…,"stream":true}
std::string request_body(const std::vector<quorvane_ask::ChatMessage>& messages,
                         quorvane_ask::LlmMode mode, std::string_view question_id);

inline constexpr std::string_view kAskPath = "/v1/ask";

// The request's header lines in the order they are sent; the device proof
// only when the device is bound.
std::vector<std::string> ask_headers(std::string_view bearer,
                                     const std::optional<std::string>& device_proof);
// The base without its trailing slashes, then "/v1/ask".
std::string ask_address(std::string_view base);

}  // namespace quorvane::llm
