// The read-all offer step of an answer: only for a caller that passes
// read-all settings (the desktop passes none, so its answers never carry an
// offer), and only on a semantic answer with a topic part that is neither
// stale, offline, noticed nor waiting for sign-in. The offer is added to
// the answer; it never replaces it. The step never fails the question: any
// fault on its way means no offer.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/llm.hpp"
#include "quorvane_ask/orchestrator/coverage.hpp"
#include "quorvane_ask/readall/confirm.hpp"
#include "quorvane_ask/readall/offer_card.hpp"
#include "quorvane_ask/readall/recognition.hpp"
#include "quorvane_ask/readall/scope.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::readall {

// The scope a user confirmed a read-all for.
struct ConfirmedScope {
    std::string question;  // as bounded when it was confirmed
    topic::TopicScope topic_scope;
    std::string topic;
    std::optional<confirm::Days> days;  // none: no window was confirmed
    plan::ReadAllMeasure measure = plan::ReadAllMeasure::List;
};

// What a caller passes to let an answer carry a read-all offer.
struct ReadAllSettings {
    std::optional<ConfirmedScope> confirmed;
    std::uint32_t call_tokens = 0;
    std::uint32_t max_calls = 0;
    bool allow_offers = false;

    scope::Limits limits() const { return {call_tokens, max_calls}; }
};

// The confirmed scope that applies to `bounded_question`: only one
// confirmed for exactly this text, byte for byte.
const ConfirmedScope* confirmed_for(const std::optional<ReadAllSettings>& settings,
                                    std::string_view bounded_question);

// The plan rebuilt from a confirmed scope: its topic and measure, and the
// confirmed days as its window (the plan's own window when it covers
// exactly those days). None when the confirmed days make no window.
std::optional<plan::ReadAllPlan> plan_named(plan::ReadAllPlan plan, const ConfirmedScope& confirmed,
                                            const date::time_zone* zone);

// The offer card: the plan's topic, measure and window days, the answer's
// topic scope and shown ids, the scope's counts and the price.
offer::ReadAllOffer read_all_card(const plan::ReadAllPlan& plan,
                                  const topic::TopicScope& topic_scope,
                                  const std::vector<quorvane_storage::domain::Uuid>& ids,
                                  std::uint32_t total, std::uint32_t pinned,
                                  const offer::ReadAllPrice& price, AskLanguage language,
                                  const date::time_zone* zone);

// The topic part of an answer, as far as the offer reads it.
struct TopicPart {
    const topic::TopicScope& scope;
    const topic::TopicMembers& members;
    const std::vector<quorvane_storage::domain::Uuid>& ids;  // the first notes the answer shows
};

// What the answer built so far says against an offer.
struct AnswerState {
    bool pin_stale = false;
    bool last_failure_offline = false;
    bool has_notice = false;
    bool needs_auth = false;
};

struct OfferContext {
    NotebookLease& lease;       // the question's pinned lease
    std::string_view question;  // bounded
    const std::vector<ChatMessage>& history;
    const calendar::ZonedDateTime& now;
    date::weekday week_start;
    AskLanguage language;  // the answer's
};

// `part` is null when the answer has no topic part from the semantic path.
std::optional<offer::ReadAllOffer> offer_step(const OfferContext& context,
                                              const std::optional<ReadAllSettings>& settings,
                                              const TopicPart* part, const AnswerState& state);

// The answer with the offer the step makes, if any; its text and every
// other field stay as they were. `last_failure` is the semantic path's last
// model failure.
AskAnswer offering_read_all(AskAnswer answer, const OfferContext& context,
                            const std::optional<ReadAllSettings>& settings,
                            const std::optional<orchestrator::PartTopic>& part, bool pin_stale,
                            const std::optional<LlmError>& last_failure);

}  // namespace quorvane_ask::readall
