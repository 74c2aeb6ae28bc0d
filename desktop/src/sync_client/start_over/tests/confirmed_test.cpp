/*
 * Runs starting over against the service fake's relay and checks when a confirmed run goes on,
 * asks again or stops. Two table tests cover the comparison of counts and their reading from JSON.
 * The ConfirmedRun tests then bring a notebook into some state, run with given counts, and look at
 * the answer, the engine slot, the owed record and the relay's calls. Set-up has an order:
 * unproven() installs the engine that category_edits() saves through, so it comes first.
 */
#include <gtest/gtest.h>

#include "sync_client/start_over/checked.hpp"
#include "sync_client/start_over/confirmed.hpp"
#include "sync_client/start_over/tests/start_over_fixture.hpp"

namespace quorvane::sync_client::start_over {
namespace {

using quorvane::testing::RelayFault;
using quorvane::testing::RelayRoute;
using testing::kUser;

// A null failure leaves the ask's failure unset, which is not the same as an empty text.
StartOverAsk question(const char* outcome, StartOverWaiting waiting, const char* failure = nullptr) {
    StartOverAsk ask;
    ask.outcome = outcome;
    ask.waiting = waiting;
    if (failure) ask.failure = failure;
    return ask;
}

// What was confirmed against what a fresh reading finds: a confirm within
// both counts and a start-now go on; anything more asks again.
TEST(StartOverConfirmed, a_fresh_reading_goes_on_only_within_the_confirmed_counts) {
    // Each count has its own limit: with 2 and 3 waiting, 5/9 covers both, while 2/2 falls short
    // on the join rows and 1/3 on the categories. The large pair lies above the signed 32-bit
    // maximum of 2,147,483,647. A startNow goes on whatever was confirmed; none and failed stop
    // even at 9/9.
    const struct {
        StartOverAsk fresh;
        StartOverWaiting confirmed;
        const char* outcome;  // nullptr: goes on
    } cases[] = {
        {question("confirm", {2, 3}), {2, 3}, nullptr},
        {question("confirm", {2, 3}), {5, 9}, nullptr},
        {question("confirm", {2, 3}), {2, 2}, "ask"},
        {question("confirm", {2, 3}), {1, 3}, "ask"},
        {question("confirm", {4'000'000'000u, 0}), {3'000'000'000u, 0}, "ask"},
        {question("startNow", {}), {0, 0}, nullptr},
        {question("startNow", {}), {7, 7}, nullptr},
        {question("none", {}), {9, 9}, "gone"},
        {question("failed", {}, "other"), {9, 9}, "failed"},
    };
    for (const auto& c : cases) {
        // The rows share one set of assertions, so the trace names the one that failed, such as
        // "confirm 2/2".
        SCOPED_TRACE(c.fresh.outcome + " " + std::to_string(c.confirmed.categories) + "/" +
                     std::to_string(c.confirmed.in_join));
        const auto stop = beyond_confirmed(c.fresh, c.confirmed);
        if (!c.outcome) {
            EXPECT_FALSE(stop.has_value());
            continue;
        }
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->outcome, c.outcome);
        // The stop carries the fresh question itself, so the caller can show the new counts
        // without reading again.
        if (stop->outcome == "ask") {
            EXPECT_EQ(stop->ask, c.fresh);
        }
        if (stop->outcome == "failed") {
            EXPECT_EQ(stop->failure, "other");
        }
    }
}

TEST(StartOverConfirmed, counts_come_back_as_an_object_or_a_pair_of_32_bit_numbers) {
    // Key order and extra keys don't matter, but both numbers must be there as whole, non-negative
    // JSON numbers. 4294967295 is the largest that fits 32 bits; one more is refused, not wrapped
    // round to 0.
    const struct {
        const char* json;
        std::optional<StartOverWaiting> read;
    } cases[] = {
        {R"({"categories":2,"inJoin":3})", StartOverWaiting{2, 3}},
        {R"({"inJoin":3,"categories":2,"shown":true})", StartOverWaiting{2, 3}},
        {R"([2,3])", StartOverWaiting{2, 3}},
        {R"({"categories":4294967295,"inJoin":0})", StartOverWaiting{4'294'967'295u, 0}},
        {R"({"categories":4294967296,"inJoin":3})", std::nullopt},
        {R"({"categories":2})", std::nullopt},
        {R"({"categories":-1,"inJoin":3})", std::nullopt},
        {R"({"categories":"2","inJoin":3})", std::nullopt},
        {R"({"categories":2.5,"inJoin":3})", std::nullopt},
        {R"([2])", std::nullopt},
        {R"(true)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = waiting_from(nlohmann::json::parse(c.json));
        // Asserting equal presence first makes both dereferences below valid.
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.json;
        if (read) {
            EXPECT_EQ(*read, *c.read) << c.json;
        }
    }
}

// Both run() overloads pass the current session epoch; a test of a stale one has to call
// run_confirmed itself.
class ConfirmedRun : public testing::StartOverTest {
protected:
    nlohmann::ordered_json run(StartOverWaiting confirmed, const std::string& base) {
        return run_confirmed(three(), base, state->session_epoch(), confirmed);
    }
    nlohmann::ordered_json run(StartOverWaiting confirmed) { return run(confirmed, service.base()); }
    // Joins both fields, as in "failed/offline", and adds no slash for a null failure, so
    // comparing with a bare "ask" also proves that no failure was given. Both keys must exist,
    // because subscripting a const JSON object does not insert a missing one.
    std::string outcome_of(const nlohmann::ordered_json& answer) {
        return answer["outcome"].get<std::string>() +
               (answer["failure"].is_null() ? "" : "/" + answer["failure"].get<std::string>());
    }
    bool still_unproven() { return ask_with(*state, *notebook).outcome != "none"; }
};

TEST_F(ConfirmedRun, a_backup_never_made_is_not_asked_about_and_a_run_is_gone) {
    sign_in();
    const StartOverAsk ask = ask_with(*state, *notebook);
    EXPECT_EQ(ask.outcome, "none");
    EXPECT_EQ(ask.waiting, StartOverWaiting{});
    const auto answer = run({0, 0});
    EXPECT_EQ(outcome_of(answer), "gone");
    EXPECT_TRUE(answer["ask"].is_null());
    EXPECT_TRUE(answer["status"].is_object());
    // Even a run that finds nothing to reset announces the notebook once.
    EXPECT_EQ(changed, 1);
}

// Nothing waiting: started over, the old row taken off the relay, the way
// back written without it, and the notebook ready for a fresh turn-on.
TEST_F(ConfirmedRun, an_unproven_backup_with_nothing_waiting_starts_over_at_once) {
    sign_in();
    unproven();
    add_notes(2);
    ASSERT_EQ(ask_with(*state, *notebook).outcome, "startNow");
    // Noted beforehand so that its absence after the run is the run's doing.
    sync->launch_memory().note_consent(kUser);

    const auto answer = run({0, 0});
    EXPECT_EQ(outcome_of(answer), "startedOver");
    // Searching the dumped text also pins the order of the three keys, which comparing fields one
    // by one would not.
    EXPECT_EQ(answer.dump().find(R"("outcome":"startedOver","failure":null,"ask":null)") != std::string::npos, true)
        << answer.dump();
    EXPECT_EQ(notes(), 2u);
    EXPECT_FALSE(engine_installed());
    EXPECT_FALSE(still_unproven());
    EXPECT_TRUE(service.relay().model().device_rows(kUser).empty());
    // The last part is empty because the relay removed the row; when the relay refuses, it holds
    // the row's handle.
    EXPECT_EQ(state->owed().read().retired, (auth::Retired{kUser, testing::kOldDevice, std::nullopt}));
    EXPECT_EQ(sync->launch_memory().consented_account(), std::nullopt);
    EXPECT_EQ(sync->launch_memory().take_started_over(), kUser);
    EXPECT_EQ(changed, 1);
}

TEST_F(ConfirmedRun, the_question_counts_category_edits_and_rows_waiting_in_the_join) {
    sign_in();
    rows_in_join(3);
    unproven();
    // Each category was acknowledged before its rename, so only the rename is outstanding: two
    // categories give 2, not 4.
    category_edits(2);
    const StartOverAsk ask = ask_with(*state, *notebook);
    EXPECT_EQ(ask_dto(ask).dump(), R"({"outcome":"confirm","failure":null,"waiting":{"categories":2,"inJoin":3},"sessionEpoch":)" +
                                       std::to_string(state->session_epoch()) + "}");

    // Fewer rows confirmed than wait now: the fresh question, nothing reset.
    const auto asked = run({2, 2});
    EXPECT_EQ(outcome_of(asked), "ask");
    EXPECT_EQ(asked["ask"]["waiting"].dump(), R"({"categories":2,"inJoin":3})");
    EXPECT_TRUE(engine_installed());

    // The refused run left the 2 and 3 in place, and 5/9 covers both.
    EXPECT_EQ(outcome_of(run({5, 9})), "startedOver");
    EXPECT_FALSE(engine_installed());
    EXPECT_FALSE(sync::join_stash::JoinStash::beside(notebook->path()).is_pending());
    // One announcement for each run, including the one that only asked.
    EXPECT_EQ(changed, 2);
}

// A move stopped midway set the join's stash aside: it is back, and
// counted, before anything is asked.
TEST_F(ConfirmedRun, a_stash_an_interrupted_move_set_aside_is_counted) {
    sign_in();
    rows_in_join(3);
    unproven();
    const auto stash = sync::join_stash::JoinStash::beside(notebook->path());
    ASSERT_TRUE(stash.set_aside(testing::kOldDevice));
    // Set aside, the rows are not pending. If ask_with did not put them back first, it would count
    // 0/0 and answer startNow, and 3 rows could be lost without a question.
    ASSERT_FALSE(stash.is_pending());
    const StartOverAsk ask = ask_with(*state, *notebook);
    EXPECT_EQ(ask.outcome, "confirm");
    EXPECT_EQ(ask.waiting, (StartOverWaiting{0, 3}));
}

TEST_F(ConfirmedRun, exactly_the_confirmed_counts_start_over) {
    sign_in();
    rows_in_join(3);
    unproven();
    category_edits(2);
    // The limit is inclusive: only a count above the confirmed one asks again.
    EXPECT_EQ(outcome_of(run({2, 3})), "startedOver");
}

TEST_F(ConfirmedRun, a_changed_session_or_a_move_under_way_is_gone_and_still_announced) {
    sign_in();
    unproven();
    // This epoch is one above the current one, so the run must refuse a mismatch in that direction
    // too, not just a lower number.
    const auto older = run_confirmed(three(), service.base(), state->session_epoch() + 1, {0, 0});
    EXPECT_EQ(outcome_of(older), "gone");
    {
        // The move holds its slot only inside this block, so the begin() at the end of the test
        // shows whether the run itself left the slot free.
        auto move = sync->moves().begin();
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(outcome_of(run({0, 0})), "gone");
    }
    EXPECT_TRUE(still_unproven());
    EXPECT_EQ(changed, 2);
    EXPECT_TRUE(sync->moves().begin().has_value()) << "the run kept the running-move slot";
}

// The relay is looked at once before anything changes.
TEST_F(ConfirmedRun, a_relay_that_cannot_be_looked_at_fails_the_run_and_resets_nothing) {
    sign_in();
    unproven();
    // Nothing is expected to listen on this port, so the connection fails without reaching the
    // fake.
    EXPECT_EQ(outcome_of(run({0, 0}, "http://127.0.0.1:1")), "failed/offline");
    service.relay().fault(RelayRoute::State,
                          RelayFault::status_of(403, std::nullopt, R"({"detail":"sync is not open on this server"})"));
    EXPECT_EQ(outcome_of(run({0, 0})), "failed/syncClosed");
    // The fault answers every call, so a retry would fail as well and show up in the count below.
    service.relay().fault(RelayRoute::State, RelayFault::status_of(500).every_call());
    EXPECT_EQ(outcome_of(run({0, 0})), "failed/serverFailed");
    // The offline run never reached the fake; the 403 and the 500 account for one look each.
    EXPECT_EQ(service.relay().calls(RelayRoute::State), 2u) << "a look was tried again";
    EXPECT_TRUE(still_unproven());
    EXPECT_EQ(notes(), 0u);
}

TEST_F(ConfirmedRun, a_join_hold_fails_the_run_and_resets_nothing) {
    sign_in();
    unproven();
    // The hold lives until the test ends, so the run below meets it.
    auto hold = notebook->hold_join(0);
    ASSERT_TRUE(hold.has_value());
    EXPECT_EQ(outcome_of(run({0, 0})), "failed/other");
    EXPECT_TRUE(engine_installed());
    EXPECT_EQ(state->owed().read().retired, std::nullopt);
}

// Signed out by the time the gate is held: the backup layer refuses the
// reset, nothing is filed and the relay is not asked.
TEST_F(ConfirmedRun, nobody_signed_in_at_the_reset_is_refused_and_files_nothing) {
    sign_in();
    unproven();
    state->sign_out();
    // Calls the step beneath run_confirmed directly, with a check that raises no objection, so the
    // SignIn word has to come from the reset itself.
    const auto word = start_over_checked(three(), state, service.base(), Filing::SignedIn,
                                         [] { return std::optional<RunWord>(); });
    EXPECT_EQ(word, RunWord::SignIn);
    EXPECT_TRUE(engine_installed());
    EXPECT_EQ(state->owed().read().retired, std::nullopt);
    EXPECT_EQ(service.relay().calls(RelayRoute::RemoveDevice), 0u);
}

TEST_F(ConfirmedRun, an_old_row_the_relay_keeps_stays_in_the_way_back) {
    sign_in();
    unproven();
    service.relay().fault(RelayRoute::RemoveDevice, RelayFault::status_of(503).every_call());
    // The relay's refusal to remove the row does not fail the run; the handle is kept in the owed
    // record instead.
    EXPECT_EQ(outcome_of(run({0, 0})), "startedOver");
    EXPECT_EQ(state->owed().read().retired, (auth::Retired{kUser, testing::kOldDevice, row}));
    EXPECT_EQ(service.relay().model().device_rows(kUser).size(), 1u);
}

}  // namespace
}  // namespace quorvane::sync_client::start_over
