/*
 * Decides whether an answer carries an offer to read all notes of a topic, and fills the card
 * shown for it. Control runs from the public wrapper into the offer step, which plans the
 * question, applies a scope the user has confirmed, loads the notes, prices the reading and
 * renders the card. Any step that yields nothing ends the attempt and leaves the answer without a
 * new offer. The confirmed scope and the card both express windows as local days, so the same time
 * zone has to be used throughout.
 */
#include "quorvane_ask/readall/card.hpp"

#include <memory>

#include "readall/counts.hpp"
#include "readall/offer.hpp"

namespace quorvane_ask::readall {

const ConfirmedScope* confirmed_for(const std::optional<ReadAllSettings>& settings,
                                    std::string_view bounded_question) {
    // A confirmation counts only for exactly the question it was given for; after any change to
    // the text it is ignored.
    if (!settings || !settings->confirmed || settings->confirmed->question != bounded_question)
        return nullptr;
    // The pointer refers into the caller's settings and is valid only as long as they are.
    return &*settings->confirmed;
}

std::optional<plan::ReadAllPlan> plan_named(plan::ReadAllPlan plan, const ConfirmedScope& confirmed,
                                            const date::time_zone* zone) {
    plan.topic = confirmed.topic;
    plan.measure = confirmed.measure;
    // No confirmed days means the whole time span, so a window planned from the question is
    // dropped.
    if (!confirmed.days) {
        plan.window.reset();
        return plan;
    }
    // A window that already covers the confirmed days stays as it is, with its own label and exact
    // bounds.
    if (plan.window && confirm::days(*plan.window, zone) == *confirmed.days) return plan;
    auto window = confirm::period(confirmed.days->first, confirmed.days->last, zone);
    // Days that form no valid period refuse the plan altogether; falling back to the planned
    // window would read a span the user did not confirm.
    if (!window) return std::nullopt;
    plan.window = std::move(window);
    return plan;
}

offer::ReadAllOffer read_all_card(const plan::ReadAllPlan& plan,
                                  const topic::TopicScope& topic_scope,
                                  const std::vector<quorvane_storage::domain::Uuid>& ids,
                                  std::uint32_t total, std::uint32_t pinned,
                                  const offer::ReadAllPrice& price, AskLanguage language,
                                  const date::time_zone* zone) {
    offer::ReadAllOffer card;
    card.topic = plan.topic;
    card.topic_scope = topic_scope;
    card.ids = ids;
    card.copy = offer::render(price.shown, total, pinned, price.calls, plan.topic, language);
    // Pinned notes are announced as read first only when the price covers part of the notes and
    // some are pinned.
    card.pinned_first = price.partial && pinned > 0;
    card.pinned = pinned;
    if (plan.window) {
        const auto d = confirm::days(*plan.window, zone);
        card.first_day = d.first;
        card.last_day = d.last;
    }
    card.total = total;
    card.shown = price.shown;
    card.calls = price.calls;
    card.measure = plan.measure;
    return card;
}

std::optional<offer::ReadAllOffer> offer_step(const OfferContext& context,
                                              const std::optional<ReadAllSettings>& settings,
                                              const TopicPart* part, const AnswerState& state) {
    if (!settings || !part || !settings->allow_offers) return std::nullopt;
    // These checks come before planning and loading, so an answer that can't take an offer costs
    // no storage access.
    if (state.pin_stale || state.last_failure_offline || state.has_notice || state.needs_auth)
        return std::nullopt;

    auto plan =
        plan::plan_asked(context.question, context.question, context.now, context.week_start);
    if (!plan) return std::nullopt;
    if (const auto* confirmed = confirmed_for(settings, context.question)) {
        // The confirmed topic, measure and days replace the planned ones before pricing, so the
        // price and the card describe the same plan.
        plan = plan_named(std::move(*plan), *confirmed, context.now.zone);
        if (!plan) return std::nullopt;
    }

    const auto scope = scope::Scope::of(part->members.ids, part->members.pinned);
    const auto pinned = counts::capped_u32(part->members.pinned.size());
    auto loaded =
        scope::load(context.lease, scope.take_n(scope.total), settings->limits(), context.now.zone);
    // A failed load and an empty one end alike: no card is made.
    if (!loaded || loaded->notes.empty()) return std::nullopt;

    const auto price =
        offer::price(*plan, context.question, context.history, scope, *loaded, settings->limits());
    if (!price) return std::nullopt;
    return read_all_card(*plan, part->scope, part->ids, scope.total, pinned, *price,
                         context.language, context.now.zone);
}

AskAnswer offering_read_all(AskAnswer answer, const OfferContext& context,
                            const std::optional<ReadAllSettings>& settings,
                            const std::optional<orchestrator::PartTopic>& part, bool pin_stale,
                            const std::optional<LlmError>& last_failure) {
    if (!settings) return answer;
    const AnswerState state{pin_stale, last_failure && last_failure->is<LlmError::Offline>(),
                            answer.notice.has_value(), answer.needs_auth};
    std::optional<TopicPart> view;
    if (part) view.emplace(TopicPart{part->scope, part->members, part->ids});
    // The view lives in this function's frame, so the pointer passed here must not outlive the
    // call.
    if (auto offer = offer_step(context, settings, view ? &*view : nullptr, state))
        answer.read_all_offer = std::make_shared<const ReadAllOffer>(std::move(*offer));
    return answer;
}

}  // namespace quorvane_ask::readall
