/*
 * Checks the step that adds a read-all offer to a finished answer. A question is planned, a
 * confirmed scope may replace parts of that plan, the notes of the topic part are loaded and
 * priced, and the result is put on a card. The tests take the plan override and the card first,
 * then offer_step as a whole, then offering_read_all, which hands the offer on with the answer.
 * Failed conditions must end the step before the notebook is opened, which the lease counter of
 * the test double makes visible.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "berlin_clock.hpp"
#include "quorvane_ask/readall/card.hpp"
#include "notebook_doubles.hpp"

namespace quorvane_ask::readall {
namespace {

using namespace std::chrono;
using quorvane_storage::domain::Uuid;
using testing::id_of;
using testing::note;

const date::time_zone* berlin() {
    return ask_test::berlin();
}

// Builds a window whose end is exclusive, namely the first day of the next month. Month must be 1
// to 11, because month + 1 has to be a valid month of the same year. Both ends are taken from the
// Berlin calendar, as March 2025 is an hour shorter there than 31 full days.
confirm::Period month_window(unsigned month) {
    const auto start = ask_test::berlin_at(date::year{2025} / month / 1);
    const auto end = ask_test::berlin_at(date::year{2025} / (month + 1) / 1);
    return {"that month", start.utc, end.utc};
}

TEST(PlanNamed, the_confirmed_scope_names_topic_measure_and_window) {
    // The plan starts with its own topic, measure and window, so each check below shows whether
    // the confirmed value or the planned one wins.
    plan::ReadAllPlan plan{plan::ReadAllMeasure::Total, plan::AmountKind::Paid, true, "roof",
                           month_window(3)};
    ConfirmedScope confirmed{"q", {}, "roof repair", std::nullopt, plan::ReadAllMeasure::List};

    const auto no_days = plan_named(plan, confirmed, berlin());
    ASSERT_TRUE(no_days);
    EXPECT_EQ(no_days->topic, "roof repair");
    EXPECT_EQ(no_days->measure, plan::ReadAllMeasure::List);
    EXPECT_EQ(no_days->kind, plan::AmountKind::Paid);
    // Confirming without days removes the March window of the plan; it does not fall back to it.
    // The kind is not part of the confirmed scope and is carried over.
    EXPECT_EQ(no_days->window, std::nullopt);

    confirmed.days = confirm::Days{date::year{2025} / 3 / 1, date::year{2025} / 3 / 31};
    // 1 to 31 March are the very days the planned window covers, so that window is kept with its
    // label "that month". Other days get a label made from their two ISO dates.
    EXPECT_EQ(plan_named(plan, confirmed, berlin())->window, plan.window);  // its own label kept

    confirmed.days = confirm::Days{date::year{2025} / 3 / 2, date::year{2025} / 3 / 9};
    const auto other = plan_named(plan, confirmed, berlin());
    ASSERT_TRUE(other && other->window);
    EXPECT_EQ(other->window->label, "2025-03-02 to 2025-03-09");

    confirmed.days = confirm::Days{date::year{2025} / 3 / 9, date::year{2025} / 3 / 2};
    // Days in reverse order give no plan at all, rather than an empty or swapped window.
    EXPECT_EQ(plan_named(plan, confirmed, berlin()), std::nullopt);
}

TEST(ReadAllCard, assembles_the_offer_from_plan_part_and_price) {
    const plan::ReadAllPlan plan{plan::ReadAllMeasure::Count, std::nullopt, false, "gym",
                                 month_window(3)};
    topic::TopicScope scope;
    scope.terms = "gym";
    const std::vector<Uuid> shown_ids = {id_of(1), id_of(2)};
    // The price in braces is notes shown, calls and whether the read is partial. The card takes
    // its ids from shown_ids, so two ids beside a total of 500 are expected.
    const auto card =
        read_all_card(plan, scope, shown_ids, 500, 2, {150, 5, true}, AskLanguage::En, berlin());
    EXPECT_EQ(card.topic, "gym");
    EXPECT_EQ(card.topic_scope, scope);
    EXPECT_EQ(card.ids, shown_ids);
    EXPECT_TRUE(card.pinned_first);
    EXPECT_EQ(card.pinned, 2u);
    EXPECT_EQ(card.first_day, date::year{2025} / 3 / 1);
    // The window ends at the start of 1 April, and the card shows the last day inside it.
    EXPECT_EQ(card.last_day, date::year{2025} / 3 / 31);
    EXPECT_EQ(card.total, 500u);
    EXPECT_EQ(card.shown, 150u);
    EXPECT_EQ(card.calls, 5u);
    EXPECT_EQ(card.measure, plan::ReadAllMeasure::Count);
    EXPECT_EQ(card.copy.offer, "Read 150 of 500 notes, pinned first · about 5 questions");

    const auto whole =
        read_all_card({plan::ReadAllMeasure::Count, std::nullopt, false, "gym", std::nullopt},
                      scope, shown_ids, 3, 1, {3, 1, false}, AskLanguage::En, berlin());
    // There is a pinned note here too, but the whole scope is read, so there is nothing for pins
    // to come first in.
    EXPECT_FALSE(whole.pinned_first);
    EXPECT_EQ(whole.first_day, std::nullopt);
    EXPECT_EQ(whole.last_day, std::nullopt);
}

// An answer about the roof whose topic part holds three notes.
struct OfferFixture {
    testing::MemoryLease lease{
        {note(1, "paid 1,200 for the roof"), note(2, "roof quote 900"), note(3, "roof tiles 300")}};
    std::vector<ChatMessage> history;
    calendar::ZonedDateTime now = ask_test::berlin_at(date::year{2026} / 3 / 12, 10);
    topic::TopicScope scope{"roof", std::nullopt, "v", std::nullopt, AskLanguage::En};
    // The first list holds all members of the topic, the second the pinned ones among them.
    topic::TopicMembers members{{id_of(1), id_of(2), id_of(3)}, {id_of(2)}};
    std::vector<Uuid> shown{id_of(1), id_of(2)};
    // Members are initialised in the order they are declared, so scope, members and shown have to
    // stay above part.
    TopicPart part{scope, members, shown};
    std::optional<ReadAllSettings> settings = ReadAllSettings{std::nullopt, 4000, 5, true};

    // Builds a new context from the current fields on each call, so a test can change the lease or
    // the settings first. A null p stands for an answer without a topic part, and the default
    // state has no flag set.
    std::optional<offer::ReadAllOffer> run(std::string_view question, const TopicPart* p,
                                           AnswerState state = {}) {
        const OfferContext context{lease, question, history, now, date::Monday, AskLanguage::En};
        return offer_step(context, settings, p, state);
    }
};

TEST(OfferStep, a_read_all_question_with_settings_gains_the_offer) {
    OfferFixture f;
    const auto offer = f.run("how much did I spend on the roof?", &f.part);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->topic, "roof");
    EXPECT_EQ(offer->measure, plan::ReadAllMeasure::Total);
    // All three members are counted and read, but ids repeats the two notes shown with the answer.
    // The pin is counted without setting pinned_first, because nothing is left out.
    EXPECT_EQ(offer->total, 3u);
    EXPECT_EQ(offer->pinned, 1u);
    EXPECT_EQ(offer->shown, 3u);
    EXPECT_FALSE(offer->pinned_first);
    EXPECT_EQ(offer->ids, f.shown);
    EXPECT_EQ(offer->topic_scope, f.scope);
    EXPECT_EQ(offer->copy.offer, "Read all 3 notes · about 1 question");
}

TEST(OfferStep, nothing_runs_without_settings_or_when_a_condition_fails) {
    // Each row breaks one condition and leaves the others met, so a failure points to a single
    // check. The flags of the state stand in the order of the rows: stale pin, offline, notice,
    // sign-in.
    const struct {
        const char* name;
        bool settings;
        bool allow;
        bool part;
        AnswerState state;
        const char* question;
    } cases[] = {
        {"no settings, as on the desktop",
         false,
         true,
         true,
         {},
         "how much did I spend on the roof?"},
        {"offers not allowed", true, false, true, {}, "how much did I spend on the roof?"},
        {"no topic part", true, true, false, {}, "how much did I spend on the roof?"},
        {"a stale pin",
         true,
         true,
         true,
         {true, false, false, false},
         "how much did I spend on the roof?"},
        {"offline",
         true,
         true,
         true,
         {false, true, false, false},
         "how much did I spend on the roof?"},
        {"a notice",
         true,
         true,
         true,
         {false, false, true, false},
         "how much did I spend on the roof?"},
        {"needs sign-in",
         true,
         true,
         true,
         {false, false, false, true},
         "how much did I spend on the roof?"},
        {"not a read-all question", true, true, true, {}, "what colour is the roof?"},
    };
    for (const auto& c : cases) {
        OfferFixture f;
        if (!c.settings) f.settings.reset();
        // allow_offers can be set only while settings exist; the first row has just reset them.
        if (f.settings) f.settings->allow_offers = c.allow;
        EXPECT_EQ(f.run(c.question, c.part ? &f.part : nullptr, c.state), std::nullopt) << c.name;
        // No offer is not enough: the lease count proves that the notebook was not opened either.
        EXPECT_EQ(f.lease.leases, 0) << c.name;
    }
}

TEST(OfferStep, a_load_that_fails_or_finds_nothing_makes_no_offer) {
    OfferFixture f;
    f.lease.runs = false;
    EXPECT_EQ(f.run("how much did I spend on the roof?", &f.part), std::nullopt);

    OfferFixture gone;
    // Id 99 is not in the notebook, like a note deleted after the answer was made. The single
    // lease shows that the load ran and came back empty, unlike the rows above, which stop before
    // it.
    const topic::TopicMembers deleted{{id_of(99)}, {}};
    const TopicPart part{gone.scope, deleted, gone.shown};
    EXPECT_EQ(gone.run("how much did I spend on the roof?", &part), std::nullopt);
    EXPECT_EQ(gone.lease.leases, 1);
}

TEST(OfferStep, a_confirmed_scope_applies_only_to_its_own_question) {
    OfferFixture f;
    f.settings->confirmed = ConfirmedScope{"how much did I spend on the roof?", f.scope,
                                           "roof tiles", std::nullopt, plan::ReadAllMeasure::List};
    const auto confirmed = f.run("how much did I spend on the roof?", &f.part);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->topic, "roof tiles");
    EXPECT_EQ(confirmed->measure, plan::ReadAllMeasure::List);

    // The settings still hold the confirmed scope, but the question differs by two words, so the
    // measure comes from the question itself. The comparison is exact, and capitals alone are
    // enough to miss.
    const auto other = f.run("how much did I spend on the roof in total?", &f.part);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->measure, plan::ReadAllMeasure::Total);
    EXPECT_EQ(confirmed_for(f.settings, "HOW much did I spend on the roof?"), nullptr);
}

TEST(OfferStep, the_answer_keeps_its_text_and_gains_the_offer) {
    OfferFixture f;
    const OfferContext context{f.lease,      "how much did I spend on the roof?",
                               f.history,    f.now,
                               date::Monday, AskLanguage::En};
    const orchestrator::PartTopic part{f.scope, f.members, f.shown};
    const auto answer = AskAnswer::make("The roof cost 2,400 in all [1].");

    const auto offered = offering_read_all(answer, context, f.settings, part, false, std::nullopt);
    EXPECT_EQ(offered.text, answer.text);
    ASSERT_TRUE(offered.read_all_offer);
    EXPECT_EQ(offered.read_all_offer->copy.offer, "Read all 3 notes · about 1 question");

    // An answer without an offer carries a null pointer here, where offer_step returns an empty
    // optional.
    const auto desktop =
        offering_read_all(answer, context, std::nullopt, part, false, std::nullopt);
    EXPECT_EQ(desktop.read_all_offer, nullptr);
    EXPECT_EQ(offering_read_all(answer, context, f.settings, std::nullopt, false, std::nullopt)
                  .read_all_offer,
              nullptr);
    EXPECT_EQ(offering_read_all(answer, context, f.settings, part, false, LlmError::offline())
                  .read_all_offer,
              nullptr);
    // Only being offline withholds the offer among the two errors tried; after a timeout it is
    // still made.
    EXPECT_NE(offering_read_all(answer, context, f.settings, part, false, LlmError::timed_out())
                  .read_all_offer,
              nullptr);
    // The sign-in and notice conditions are read from the answer itself, so each is set on a copy
    // to leave the shared answer unchanged for the later checks.
    auto signed_out = answer;
    signed_out.needs_auth = true;
    EXPECT_EQ(offering_read_all(signed_out, context, f.settings, part, false, std::nullopt)
                  .read_all_offer,
              nullptr);
    auto noticed = answer;
    noticed.notice = Notice::ModelUnavailable;
    EXPECT_EQ(
        offering_read_all(noticed, context, f.settings, part, false, std::nullopt).read_all_offer,
        nullptr);
    EXPECT_EQ(
        offering_read_all(answer, context, f.settings, part, true, std::nullopt).read_all_offer,
        nullptr);
}

}  // namespace
}  // namespace quorvane_ask::readall
