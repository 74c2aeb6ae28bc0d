/*
 * Answers one question from start to end while pinned to a single generation of the notebook.
 * pinned_ask_with bounds the input, swaps the lease and model for pinned ones, reads the
 * previously cited notes, routes the question and lets answer_by_route choose between a declined
 * command, the semantic path and the structural path. Those paths leave facts in
 * SemanticLeftovers, from which the read-all offer is built afterwards. A last check of the pin
 * turns the whole result into a cancellation if the generation has moved on.
 */
#include "quorvane_ask/orchestrator/ask.hpp"

#include <memory>
#include <quorvane_storage/repository.hpp>
#include <utility>

#include "cancelled.hpp"
#include "orchestrator/bounded_turns.hpp"
#include "orchestrator/clock.hpp"
#include "orchestrator/gates.hpp"
#include "orchestrator/semantic_answer.hpp"
#include "pinned_llm.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/orchestrator/coverage.hpp"
#include "quorvane_ask/orchestrator/route.hpp"
#include "quorvane_ask/planner/v2_commands.hpp"

namespace quorvane_ask::orchestrator {

namespace {

using quorvane_support::fail;

// Note leaves the switch and shares the final return, so a value outside the enumerators also
// reads as "note".
std::string kind_word(planner::TypedKind kind) {
    switch (kind) {
        case planner::TypedKind::Reminder:
            return "reminder";
        case planner::TypedKind::Todo:
            return "todo";
        case planner::TypedKind::Note:
            break;
    }
    return "note";
}

// The previous answer's notes that still exist, in the order cited.
AskResult<std::vector<Entry>> cited_notes(NotebookLease& lease, const std::vector<Uuid>& ids) {
    // Two results are nested here: the outer one is empty when the lease gave no connection, which
    // is reported as cancelled, and the inner one carries the callback's own storage error. An id
    // that no longer resolves is skipped, so three ids with the second deleted give two entries,
    // still in cited order.
    auto read =
        lease.with_conn([&](quorvane_storage::Connection& conn) -> AskResult<std::vector<Entry>> {
            std::vector<Entry> out;
            for (const Uuid& id : ids) {
                auto entry = QV_TRY(quorvane_storage::repository::fetch(conn, id));
                if (entry) out.push_back(std::move(*entry));
            }
            return out;
        });
    if (!read) return fail(cancelled());
    return std::move(*read);
}

// True for an empty list as well, which is why the topic-done check tests for emptiness first.
bool only_plain_notes(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        if (e.kind != quorvane_storage::domain::EntryKind::Note) return false;
    }
    return true;
}

// A semantic answer a topic-done question may keep over its structural one.
bool usable(const SemanticOutcome& outcome) {
    // One of four signs is enough to reject the answer: it asks for sign-in, the model failed, it
    // carries a notice, or it is a refusal.
    const AskAnswer& a = outcome.answer;
    return !a.needs_auth && !outcome.failure && !a.notice && !a.refusal_kind();
}

// What the semantic path handed back beside its answer, for the offer.
struct SemanticLeftovers {
    std::optional<PartTopic> part_topic;
    std::optional<LlmError> last_failure;
};

// A typed command is not carried out: the answer declines it and offers the typed text for saving
// under its kind.
AskAnswer typed_command_answer(const planner::plan::TypedCommand& typed, const Route& routed) {
    AskAnswer answer =
        AskAnswer::typed_command_decline(SaveOffer{typed.text, kind_word(typed.kind)}, routed.language);
    answer.route_name = RouteName::TypedCommand;
    return answer;
}

AskResult<AskAnswer> semantic_route_answer(const Steps& steps, const AskSettings& settings,
                                           const SemanticQuestion& semantic,
                                           SemanticLeftovers& leftovers) {
    // Checked before the semantic path starts, so such a question gets its refusal without a
    // search or a model call here, and the leftovers stay empty.
    if (planner::v2::not_about_notes(semantic.question)) {
        AskAnswer answer = AskAnswer::refusing(RefusalKind::NotAboutNotes, semantic.language);
        answer.route_name = RouteName::Semantic;
        return answer;
    }
    auto outcome = semantic_answer(steps, settings, semantic);
    if (!outcome) return fail(std::move(outcome).error());
    // The leftovers are moved out first because the answer is then taken from the same outcome,
    // which is spent afterwards.
    leftovers.part_topic = std::move(outcome.value().part_topic);
    leftovers.last_failure = std::move(outcome.value().failure);
    AskAnswer answer = std::move(outcome).value().answer;
    // A route name set deeper in the semantic path wins; this only fills the gap.
    if (!answer.route_name) answer.route_name = RouteName::Semantic;
    return answer;
}

// The model's answer a topic-done question over plain notes keeps in place of
// the structural one, or none; a dropped answer still tells whether it wanted
// the model's sign-in.
struct KeptSemantic {
    std::optional<AskAnswer> answer;
    bool dropped_needed_auth = false;
};

KeptSemantic semantic_over_topic_done(const Steps& steps, const AskSettings& settings,
                                      const Route& routed, const SemanticQuestion& semantic,
                                      const Retrieval& retrieval, SemanticLeftovers& leftovers) {
    KeptSemantic kept;
    // settings.model is set exactly when the caller gave a model (it wraps it).
    if (!std::holds_alternative<planner::plan::TopicDone>(routed.plan) || !settings.model ||
        !settings.has_model || retrieval.entries.empty() || !only_plain_notes(retrieval.entries))
        return kept;
    // The copy borrows the caller's retrieval by pointer, so that retrieval must outlive the call
    // below; the original question keeps its own pointer unchanged.
    SemanticQuestion handed = semantic;
    handed.structural = &retrieval;
    auto outcome = semantic_answer(steps, settings, handed);
    // An error or an unusable answer does not fail the question: kept.answer stays empty and the
    // caller writes the structural answer. The topic part is passed on just for a kept answer, so
    // an offer never describes one that was dropped.
    if (outcome && usable(outcome.value())) {
        leftovers.part_topic = std::move(outcome.value().part_topic);
        kept.answer = std::move(outcome).value().answer;
    } else if (outcome) {
        kept.dropped_needed_auth = outcome.value().answer.needs_auth;
    }
    return kept;
}

AskResult<AskAnswer> structural_route_answer(const Steps& steps, const AskSettings& settings,
                                             const Route& routed, const SemanticQuestion& semantic,
                                             SemanticLeftovers& leftovers) {
    // The plan runs first in either case, because the semantic attempt, the scope disclosure and
    // the coverage below all work from what it retrieved.
    auto executed = steps.execute(settings, routed.plan, semantic.question, routed.language,
                                  routed.category_filter, {}, semantic.confirmed);
    if (!executed) return fail(std::move(executed).error());
    const Retrieval& retrieval = executed.value();

    KeptSemantic kept =
        semantic_over_topic_done(steps, settings, routed, semantic, retrieval, leftovers);
    std::optional<AskAnswer>& answer = kept.answer;
    // The kept semantic answer carries its own coverage.
    const bool structural_made = !answer;
    bool nothing_found = false;
    if (!answer) {
        auto structural = steps.structural(settings, retrieval, semantic.question,
                                           semantic.history, semantic.meta, semantic.sink);
        if (!structural) return fail(std::move(structural).error());
        nothing_found = structural.value().not_found;
        answer = std::move(structural).value().answer;
        // The dropped model answer wanted sign-in, so that flag is carried over to the structural
        // answer instead of being lost with it.
        if (kept.dropped_needed_auth) answer->needs_auth = true;
    }
    // Applies to a kept semantic answer too, since both rest on the same retrieval, whose plan
    // could not honour the scope that was asked for. It runs before the coverage is attached, so
    // coverage goes onto the already disclosing answer.
    if (retrieval.unhonoured_scope) {
        answer = AskAnswer::disclosing_scope(std::move(*answer), *retrieval.unhonoured_scope,
                                             retrieval.language);
    }
    // An answer giving today's date gets no coverage, and neither does a kept semantic one.
    if (structural_made && static_cast<RouteName>(retrieval.route) != RouteName::DateToday) {
        const CoverageDraft draft =
            coverage_of(settings, retrieval, retrieval.topic, retrieval.members,
                        retrieval.pool_size, retrieval.entries, retrieval.confident, std::nullopt);
        answer = draft.attach(std::move(*answer), nothing_found).first;
    }
    // Set last and without a condition, so a kept semantic answer is also reported under the
    // structural route that led to it.
    answer->route_name = static_cast<RouteName>(retrieval.route);
    return std::move(*answer);
}

AskResult<AskAnswer> answer_by_route(const Steps& steps, const AskSettings& settings,
                                     const Route& routed, const SemanticQuestion& semantic,
                                     SemanticLeftovers& leftovers) {
    // Typed commands and semantic plans have their own paths; whatever other plan the router
    // returns is executed structurally.
    if (const auto* typed = std::get_if<planner::plan::TypedCommand>(&routed.plan))
        return typed_command_answer(*typed, routed);
    if (std::holds_alternative<planner::plan::Semantic>(routed.plan))
        return semantic_route_answer(steps, settings, semantic, leftovers);
    return structural_route_answer(steps, settings, routed, semantic, leftovers);
}

void attach_read_all_offer(AskAnswer& answer, NotebookLease& pinned, const GenerationPin& pin,
                           const AskSettings& settings, const SemanticQuestion& semantic,
                           const SemanticLeftovers& leftovers,
                           const std::optional<readall::ReadAllSettings>& read_all) {
    const calendar::ZonedDateTime zoned = zoned_now(settings.now);
    const readall::OfferContext context{pinned,
                                        semantic.question,
                                        semantic.history,
                                        zoned,
                                        first_weekday(settings.week_start),
                                        semantic.language};
    // Tells the offer step how the answer came out: pin gone stale, model offline, notice present,
    // sign-in needed. Offline is read from the semantic leftovers, so it is false when no failure
    // was recorded there.
    const readall::AnswerState state{
        pin.stale(), leftovers.last_failure && leftovers.last_failure->is<LlmError::Offline>(),
        answer.notice.has_value(), answer.needs_auth};
    const std::optional<PartTopic>& part_topic = leftovers.part_topic;
    // The part is built in a local because the offer step takes a pointer to it; null means that
    // no topic part came back with the answer.
    std::optional<readall::TopicPart> part;
    if (part_topic) part.emplace(part_topic->scope, part_topic->members, part_topic->ids);
    if (auto offer = readall::offer_step(context, read_all, part ? &*part : nullptr, state))
        answer.read_all_offer = std::make_shared<const readall::ReadAllOffer>(*offer);
}

}  // namespace

AskResult<AskAnswer> pinned_ask_with(const Steps& steps, const AskSettings& given,
                                     std::string_view question,
                                     const std::vector<ChatMessage>& history,
                                     const std::optional<std::vector<Uuid>>& previously_cited,
                                     DeltaSink::Callback on_delta,
                                     const std::optional<readall::ReadAllSettings>& read_all) {
    const std::string_view bounded = bounded_question(question);
    // Holds the bounded history that turns.get() hands to the request meta and the semantic
    // question, so it must live until the answer is made.
    const BoundedTurns turns(history);

    // Everything below sees only the pinned lease and model.
    const GenerationPin pin = GenerationPin::of(*given.lease);
    Pinned pinned(*given.lease, pin);
    std::optional<PinnedLlm> pinned_model;
    // The caller's settings stay untouched: the copy is redirected to locals of this function, so
    // it must not be kept after the return.
    AskSettings settings = given;
    settings.lease = &pinned;
    // The optional keeps the wrapped model alive for the whole call while settings.model points
    // into it. Without a given model the copied null pointer stays.
    if (given.model) settings.model = &pinned_model.emplace(*given.model, pin);

    // No list and an empty list both leave cited empty; a failed read ends the question before it
    // is routed.
    std::vector<Entry> cited;
    if (previously_cited) {
        auto notes = cited_notes(pinned, *previously_cited);
        if (!notes) return fail(std::move(notes).error());
        cited = std::move(notes).value();
    }

    composer::VisibleSink sink_callback;
    if (on_delta) {
        // Once the pin is stale, further text is swallowed: the callback returns true without
        // calling on_delta, so the caller sees no more text from an outdated generation.
        sink_callback = [&pin, &on_delta](std::string_view text) {
            if (pin.stale()) return true;
            return on_delta(text);
        };
    }
    // Null when the caller gave no callback, so later steps can tell a streaming question from a
    // silent one.
    const composer::VisibleSink* sink = on_delta ? &sink_callback : nullptr;

    // Stays empty unless the read-all settings hold a confirmation for this very question,
    // compared in its bounded form.
    OptionalTopic confirmed;
    if (const auto* scope = readall::confirmed_for(read_all, bounded))
        confirmed = scope->topic_scope;

    const LlmRequestMeta meta =
        LlmRequestMeta::minted(kQuestionIdNamespace, bounded, turns.get(), settings.now.instant);
    const Route routed = route(settings, question, history);
    const SemanticQuestion semantic{
        bounded, turns.get(), cited,   routed.language, routed.category_filter,
        meta,    sink,        nullptr, confirmed};

    SemanticLeftovers leftovers;
    AskResult<AskAnswer> answered = answer_by_route(steps, settings, routed, semantic, leftovers);
    // An offer is added just to a successful answer, and only if the caller passed read-all
    // settings.
    if (answered && read_all)
        attach_read_all_offer(answered.value(), pinned, pin, settings, semantic, leftovers,
                              read_all);
    // The last word belongs to the pin: a finished answer and an ordinary error are both replaced
    // by a cancellation if the generation changed meanwhile.
    if (pin.stale()) return fail(cancelled());
    return answered;
}

// Runs the pinned question with the real pipeline steps; pinned_ask_with takes them as a parameter
// so that others can be put in their place.
AskResult<AskAnswer> pinned_ask(const AskSettings& settings, std::string_view question,
                                const std::vector<ChatMessage>& history,
                                const std::optional<std::vector<Uuid>>& previously_cited,
                                DeltaSink::Callback on_delta,
                                const std::optional<readall::ReadAllSettings>& read_all) {
    return pinned_ask_with(pipeline_steps(), settings, question, history, previously_cited,
                           std::move(on_delta), read_all);
}

AskResult<AskAnswer> ask_streaming_by_id(const AskSettings& settings, std::string_view question,
                                         const std::vector<ChatMessage>& history,
                                         const std::vector<Uuid>& previously_cited,
                                         DeltaSink::Callback on_delta) {
    // Passes no read-all settings, so this entry point never attaches a read-all offer.
    return pinned_ask(settings, question, history, previously_cited, std::move(on_delta),
                      std::nullopt);
}

}  // namespace quorvane_ask::orchestrator
