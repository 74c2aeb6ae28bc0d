// The entry of every question answered with a model available: the question
// is pinned to the notebook generation it started on, given its id, and
// passed through the gates in a fixed order — a typed command is declined,
// a question that is not about the notes is refused, a semantic question
// takes the semantic path and every other plan is executed in code. A
// notebook switched at any point ends the question with Llm Cancelled, even
// when an answer was already composed.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/llm.hpp"
#include "quorvane_ask/readall/card.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

using quorvane_storage::domain::Uuid;

// The desktop's answer entry: previously cited ids always given (possibly
// none), no read-all settings. An empty callback means no streaming.
AskResult<AskAnswer> ask_streaming_by_id(const AskSettings& settings, std::string_view question,
                                         const std::vector<ChatMessage>& history,
                                         const std::vector<Uuid>& previously_cited,
                                         DeltaSink::Callback on_delta = {});

// With read-all settings, a confirmed scope applies to the question it was
// confirmed for, and a semantic answer over a topic may carry an offer to
// read every note of it.
AskResult<AskAnswer> pinned_ask(const AskSettings& settings, std::string_view question,
                                const std::vector<ChatMessage>& history,
                                const std::optional<std::vector<Uuid>>& previously_cited,
                                DeltaSink::Callback on_delta = {},
                                const std::optional<readall::ReadAllSettings>& read_all = {});

}  // namespace quorvane_ask::orchestrator
