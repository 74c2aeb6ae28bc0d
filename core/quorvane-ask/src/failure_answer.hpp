// The answer the user sees when a model call failed.
#pragma once

#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_error.hpp"

namespace quorvane_ask {

// At most this many of the notes found so far come back with a failure answer.
inline constexpr std::size_t kFailureNotes = 4;

// Offline: the offline sentence; 401 or no session: signed out; Transport:
// no answer but the error; any other failure: the model-unavailable answer.
AskResult<AskAnswer> ask_failure(const LlmError& error, AskLanguage language,
                                 const std::vector<Entry>& found);

}  // namespace quorvane_ask
