/*
 * Connects the page's account commands to the signing-out and starting-over code: looking at the
 * account, asking what a step would do, and carrying it out. Each handler reads its arguments
 * first, then does its work off the calling thread over the auth, notebook and sync states, and
 * answers JSON. The steps that carry out a confirmed choice take an epoch back from the page and
 * pass it down with the work.
 */
#include "commands/leaving.hpp"

#include "emptied/halves.hpp"

#include "offload/off_thread.hpp"
#include "sync_client/turning_on/account_look.hpp"
#include "sync_client/signing_out/removal.hpp"
#include "sync_client/start_over/question.hpp"
#include "sync_client/start_over/backup_over.hpp"
#include "sync_client/start_over/confirmed.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::leaving {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using Json = nlohmann::ordered_json;

// Follows the same pattern as over_states, written out here: states are looked up inside the work,
// and their absence answers Panicked.
Answer account_look_command(Invocation& call) {
    auto answer = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<Json, BridgeError> {
        auto found = states(call.states());
        if (!found) return quorvane_support::fail(BridgeError::panicked());
        return account_look_dto(account_look(*found->auth, *found->notebook, found->sync->api_base()));
    }));
    return Answer::value(answer);
}

// Runs `work` over the three states on the blocking pool; without them
// (the notebook did not open) the answer is Panicked.
template <class Work>
Answer over_states(Invocation& call, Work&& work) {
    // The work borrows `call` and `work`, so the wait for its result must stay in this function.
    auto answer = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<Json, BridgeError> {
        auto found = states(call.states());
        if (!found) return quorvane_support::fail(BridgeError::panicked());
        return work(*found);
    }));
    return Answer::value(answer);
}

// The emptying's host half over the calling window's application.
signing_out::HostHalf host_half_of(Invocation& call) {
    // The closure borrows `call` and is good while the command runs; it must not be kept for
    // later. The host is put together when the closure is run, not when it is made.
    return [&call] {
        emptied::Host host{call.states(), call.events(), {}};
        emptied::host_half(host);
    };
}

Answer sign_out_question_command(Invocation& call) {
    return over_states(call, [](const States& three) {
        return signing_out::question_dto(signing_out::asked(three, signing_out::sync_now_cycle()));
    });
}

Answer sign_out_remove_command(Invocation& call) {
    // Both numbers are read before the work starts, so a missing one is refused without looking at
    // the states.
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("sessionEpoch"));
    const auto shown = QV_TRY(call.arg<std::uint64_t>("shownChanges"));
    return over_states(call, [&](const States& three) {
        return signing_out::remove_dto(signing_out::remove_with(three, three.sync->api_base(), epoch, shown,
                                                                host_half_of(call), signing_out::sync_now_cycle()));
    });
}

// Takes the epoch but, unlike sign_out_remove_command, no count of shown changes, and hands down
// no sync cycle.
Answer damaged_remove_command(Invocation& call) {
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("sessionEpoch"));
    return over_states(call, [&](const States& three) {
        return signing_out::remove_dto(
            signing_out::damaged_remove_with(three, three.sync->api_base(), epoch, host_half_of(call)));
    });
}

Answer start_over_ask_command(Invocation& call) {
    return over_states(call, [](const States& three) {
        // Asks with auth and notebook alone; the sync state is not passed on.
        return start_over::ask_dto(start_over::ask_with(*three.auth, *three.notebook));
    });
}

Answer start_over_confirmed_command(Invocation& call) {
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("epoch"));
    // The page sends back what it was shown, and waiting_from turns it into a value or refuses it
    // before the work starts.
    const auto confirmed = QV_TRY(call.arg_with<start_over::StartOverWaiting>("confirmed", &start_over::waiting_from));
    return over_states(call, [&](const States& three) {
        return start_over::run_confirmed(three, three.sync->api_base(), epoch, confirmed);
    });
}

// Takes no arguments, so no epoch from the page is passed down here.
Answer start_backup_over_command(Invocation& call) {
    return over_states(call, [](const States& three) {
        return start_over::start_over_with(three, three.auth, three.sync->api_base());
    });
}

}  // namespace

// The first name refused ends the registration with its error; the names after it are then not
// registered.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    if (auto r = dispatcher.register_command("sync_account_look", account_look_command); !r) return r;
    if (auto r = dispatcher.register_command("sign_out_question", sign_out_question_command); !r) return r;
    if (auto r = dispatcher.register_command("sign_out_remove", sign_out_remove_command); !r) return r;
    if (auto r = dispatcher.register_command("sync_damaged_remove", damaged_remove_command); !r) return r;
    if (auto r = dispatcher.register_command("sync_start_over_ask", start_over_ask_command); !r) return r;
    if (auto r = dispatcher.register_command("sync_start_over_confirmed", start_over_confirmed_command); !r) return r;
    return dispatcher.register_command("sync_start_backup_over", start_backup_over_command);
}

}  // namespace quorvane::sync_client::leaving
