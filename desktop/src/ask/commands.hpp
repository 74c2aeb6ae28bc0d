// The ask host's commands: "ask_set_categories", "ask_set_vocabulary",
// "ask_question_language" and "ask_is_typed_command".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ask/ask_state.hpp"
#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::ask {

// A vocabulary record: {"term", "count"} or [term, count]; the count is a
// whole number in the signed 64-bit range.
quorvane_support::Result<VocabularyTerm, std::string> read_vocabulary_term(
    const nlohmann::json& value);

// The user's preferred languages, none when the device cannot say.
std::vector<std::string> preferred_languages(dispatch::StateRegistry& states);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::ask
