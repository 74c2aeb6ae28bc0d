/*
 * Picks how an executed plan is answered and builds that answer. structural_answer first takes the
 * plans with wording of their own (today's date, figures, whether a topic is done) and only then
 * asks for the route's copy, which decides between an empty line, a recap written by the model and
 * a list written in code. Model failures are turned into answers on the way, while errors of the
 * chip counts or of the failure answer itself are passed up. Each result also says whether it
 * counts as nothing found.
 */
#include "failure_answer.hpp"
#include "orchestrator/answer_texts.hpp"
#include "orchestrator/route_parts.hpp"
#include "orchestrator/stated_dates.hpp"
#include "orchestrator/structural_answers.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace quorvane_ask::orchestrator {

namespace {

namespace plan = planner::plan;
namespace loc = localization;
using quorvane_storage::domain::EntryKind;

bool is_not_found(const AskAnswer& answer) {
    return answer.refusal_kind() == RefusalKind::NotFound;
}

// Needs no entries. Without a label callback stated_date is given the same settings and falls back
// to its plain date.
StructuralAnswer date_today(const AskSettings& settings, AskLanguage lang) {
    const std::string date = settings.date_label
                                 ? settings.date_label(settings.now, texts::date_locale(lang))
                                 : stated_date(settings, routes::now_of(settings), lang);
    AskAnswer answer = AskAnswer::make(texts::today_answer(date, lang));
    const auto& chips = texts::chips(lang);
    answer.follow_ups = {chips.briefing, chips.summarize_week};
    return {std::move(answer), false};
}

// The first entry that is not a plain note decides the line, and the loop stops there; later
// entries are still listed but have no say. With an open to-do ahead of a finished one, the answer
// is that the topic is open.
StructuralAnswer topic_done(const AskSettings& settings, const Retrieval& retrieval) {
    const AskLanguage lang = retrieval.language;
    const auto* p = std::get_if<plan::TopicDone>(&retrieval.plan);
    const std::string topic = p ? p->topic : std::string{};
    std::optional<std::string> line;
    for (const Entry& e : retrieval.entries) {
        if (e.kind == EntryKind::Note) continue;
        if (!e.done) {
            line = texts::topic_done_open(topic, lang);
        } else if (e.completedAt) {
            // A completed entry may lack its completion time, so the dated wording is used only
            // when there is one to state.
            line =
                loc::topic_done_completed(stated_date(settings, *e.completedAt, lang), topic, lang);
        } else {
            line = loc::topic_done_completed_undated(topic, lang);
        }
        break;
    }
    // No line means no to-do or reminder was met. Without entries that is a refusal marked as not
    // found; with notes only, the answer says the topic is not a to-do and still lists them.
    if (!line) {
        if (retrieval.entries.empty())
            return {AskAnswer::refusing(RefusalKind::NotFound, lang), true};
        line = texts::topic_done_not_a_todo(topic, lang);
    }
    // The line is copied here and moved into the lead below, so the two steps must keep this
    // order.
    AskAnswer answer = AskAnswer::make(*line, {}, retrieval.entries);
    answer.list = retrieval.entries;
    answer.list_lead = std::move(*line);
    return {std::move(answer), false};
}

// Suggestions under a list. The counts are read only when the copy is written in code and names a
// chip kind; otherwise the result is empty and storage is not touched.
AskResult<std::vector<std::string>> list_follow_ups(const AskSettings& settings,
                                                    const RouteCopy& copy, AskLanguage lang) {
    if (copy.composed_by != RouteCopy::ComposedBy::Code || !copy.follow_up_kind) {
        return std::vector<std::string>{};
    }
    auto counts = list_chip_counts(settings);
    if (!counts) return quorvane_support::fail(std::move(counts).error());
    // A narrowed list takes the open-items chips whatever its own kind, but the last argument
    // stays false for it. It is true only for a list that is the full open-items list itself.
    const auto kind = copy.narrowed ? composer::list::ListKind::OpenItems : *copy.follow_up_kind;
    return composer::list::follow_ups(
        kind, counts.value(), lang, copy.starts_before_today,
        !copy.narrowed && kind == composer::list::ListKind::OpenItems);
}

// Building the failure answer can fail too, and that error ends the answer instead of being shown
// as text.
AskResult<StructuralAnswer> failure(const LlmError& error, AskLanguage lang,
                                    const std::vector<Entry>& entries) {
    auto answer = ask_failure(error, lang, entries);
    if (!answer) return quorvane_support::fail(std::move(answer).error());
    return StructuralAnswer{std::move(answer).value(), false};
}

// The recap path: the kept entries and the route's description go to the model in one turn. A
// missing model is handled like a failed call, so the caller gets a failure answer with the
// entries in both cases.
AskResult<StructuralAnswer> composed_by_model(const AskSettings& settings,
                                              const Retrieval& retrieval, const RouteCopy& copy,
                                              std::string_view question,
                                              std::span<const ChatMessage> history,
                                              const LlmRequestMeta& meta,
                                              const composer::VisibleSink* sink) {
    const AskLanguage lang = retrieval.language;
    if (settings.model == nullptr) return failure(LlmError::no_session(), lang, retrieval.entries);
    composer::prompt::CategoryNames names;
    for (const auto& [id, name] : category_names(settings.categories)) {
        // The prompt looks categories up by UUID; an id that does not parse is left out rather
        // than failing the answer.
        if (auto uuid = Uuid::parse(id)) names.emplace(std::move(*uuid), name);
    }
    composer::prompt::CategoryAbouts abouts;
    for (const auto& [id, about] : category_abouts(settings.categories)) {
        if (auto uuid = Uuid::parse(id)) abouts.emplace(std::move(*uuid), about);
    }
    composer::prompt::PromptInputs inputs;
    // Every entry counts as confident, since the plan selected them and no ranking is involved.
    inputs.confident = retrieval.entries.size();
    inputs.question = std::string(question);
    inputs.entries = retrieval.entries;
    inputs.now = routes::zoned_now(settings);
    // The inputs keep pointers to these two maps, which therefore have to live until composer::run
    // has returned.
    inputs.category_names = &names;
    inputs.category_abouts = &abouts;
    inputs.what = copy.what;
    inputs.structured = std::holds_alternative<plan::Completed>(retrieval.plan)
                            ? composer::prompt::Structured::List
                            : composer::prompt::Structured::Recap;
    inputs.language = lang;
    auto ran = composer::run(inputs, history, *settings.model, meta, sink);
    if (!ran) return failure(ran.error(), lang, retrieval.entries);
    AskAnswer answer = std::move(ran).value();
    // The footnote gives the shown and the full number: with 40 entries kept and 15 omitted, it is
    // called with 40 and 55. Nothing is added when the cut left nothing out.
    if (retrieval.recap_cut && retrieval.recap_cut->omitted > 0) {
        const auto shown = static_cast<std::int64_t>(retrieval.entries.size());
        answer = AskAnswer::appending_footnote(
            std::move(answer),
            loc::truncated_recap(
                shown, shown + static_cast<std::int64_t>(retrieval.recap_cut->omitted), lang));
    }
    const bool not_found = is_not_found(answer);
    return StructuralAnswer{std::move(answer), not_found};
}

}  // namespace

AskResult<StructuralAnswer> structural_answer(const AskSettings& settings,
                                              const Retrieval& retrieval, std::string_view question,
                                              std::span<const ChatMessage> history,
                                              const LlmRequestMeta& meta,
                                              const composer::VisibleSink* sink) {
    const AskLanguage lang = retrieval.language;
    // The three special cases come before route_copy, which is only meant for list and recap
    // routes. Figures are tested before the topic-done plan, so a retrieval that carries stats is
    // answered by them whatever its plan.
    if (std::holds_alternative<plan::DateToday>(retrieval.plan)) return date_today(settings, lang);
    if (retrieval.stats)
        return StructuralAnswer{stats_answer(settings, retrieval, question), false};
    if (std::holds_alternative<plan::TopicDone>(retrieval.plan))
        return topic_done(settings, retrieval);

    const RouteCopy copy = route_copy(settings, retrieval);
    // Checked before the model branch, so the model is never asked to recap nothing. A recap route
    // gets no chips here, because list_follow_ups returns an empty list for copy composed by the
    // model.
    if (retrieval.entries.empty()) {
        auto follow_ups = list_follow_ups(settings, copy, lang);
        if (!follow_ups) return quorvane_support::fail(std::move(follow_ups).error());
        AskAnswer answer = AskAnswer::make(copy.empty_line);
        answer.follow_ups = std::move(follow_ups).value();
        const bool not_found = is_not_found(answer);
        return StructuralAnswer{std::move(answer), not_found};
    }
    if (copy.composed_by == RouteCopy::ComposedBy::Model) {
        return composed_by_model(settings, retrieval, copy, question, history, meta, sink);
    }
    auto follow_ups = list_follow_ups(settings, copy, lang);
    if (!follow_ups) return quorvane_support::fail(std::move(follow_ups).error());
    composer::list::ListInputs inputs;
    // The total comes from the execution and not from the size of the entries.
    inputs.total = retrieval.list_total;
    inputs.entries = retrieval.entries;
    inputs.now = routes::zoned_now(settings);
    // Without a scope in the copy, the list keeps the default of its inputs.
    if (copy.scope) inputs.scope = *copy.scope;
    inputs.keep_order = copy.keep_order;
    inputs.overdue = copy.overdue_label;
    inputs.language = lang;
    inputs = composer::list::ListInputs::with_follow_ups(std::move(inputs),
                                                         std::move(follow_ups).value());
    return StructuralAnswer{composer::list::list_answer(inputs), false};
}

}  // namespace quorvane_ask::orchestrator
