// Text to token ids through the shim, sized in at most two calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "llama_shim.h"
#include "quorvane_llm/cleanup_error.hpp"

namespace quorvane_llm {

using Tokens = std::vector<int32_t>;

// The most tokens one tokenization or decode may hold.
inline constexpr std::int64_t token_count_limit = INT32_MAX;

CleanupResult<Tokens> tokenize(qv_llama* handle, std::string_view text, bool add_special,
                               bool parse_special);

// The request of one clean-up: the user turn's tokens, its tags read as
// special tokens and the transcript's not, and how many of them are the
// transcript's own.
struct RequestTokens {
    Tokens suffix;
    std::size_t transcript = 0;
};
CleanupResult<RequestTokens> tokenize_request(qv_llama* handle, std::string_view transcript);

}  // namespace quorvane_llm
