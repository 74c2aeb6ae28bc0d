// Turning an executed structural plan into the answer the user sees: dates,
// figures and lists written in code from localized templates, and recaps
// written by the model from the entries the execution kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "composer/list.hpp"
#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/composer/run.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

struct StructuralAnswer {
    AskAnswer answer;
    bool not_found = false;  // the answer is a notFound refusal
};

// The texts and options of one list or recap answer.
struct RouteCopy {
    enum class ComposedBy { Code, Model };
    std::string what;  // English, the {what} of the model's structured prompt
    std::string empty_line;
    std::optional<std::string> scope;
    bool starts_before_today = true;
    bool keep_order = false;
    bool narrowed = false;
    ComposedBy composed_by = ComposedBy::Code;
    std::optional<bool> overdue_label;
    std::optional<composer::list::ListKind> follow_up_kind;  // none: no chips
};

// The route's copy, the question's category filter folded in. Only for the
// list and recap routes.
RouteCopy route_copy(const AskSettings& settings, const Retrieval& retrieval);

// The line of a retrieval that carries figures, with the figures attached.
AskAnswer stats_answer(const AskSettings& settings, const Retrieval& retrieval,
                       std::string_view question);

// A failed model call becomes its failure answer; a stale pin or a storage
// fault of the chip probes ends the answer with the error.
AskResult<StructuralAnswer> structural_answer(const AskSettings& settings,
                                              const Retrieval& retrieval, std::string_view question,
                                              std::span<const ChatMessage> history,
                                              const LlmRequestMeta& meta,
                                              const composer::VisibleSink* sink);

// Four reads of at most one entry each, in one lease: overdue to-dos (due
// before today), due this week, open, and finished this week.
AskResult<types::AskListCounts> list_chip_counts(const AskSettings& settings);

}  // namespace quorvane_ask::orchestrator
