/*
 * Binds the page's pairing command names to the pairing functions. A handler reads its arguments
 * first, so a bad one is answered before any work is handed to the pool, and most handlers then go
 * through one helper that finds the shared states and recasts failures. Cancelling and dropping
 * expired pairings use the pool directly, since missing states simply mean there is nothing to do.
 * Nothing is kept here between commands: the pairing in progress lives in the sync state, and the
 * attempt number given to begin or authorize is what a later cancel can name.
 */
#include "sync_client/pairing/commands.hpp"

#include <chrono>

#include "dto/convert.hpp"
#include "error/debug_text.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/hub/pair_failure.hpp"
#include "sync_client/pairing/pairing.hpp"
#include "sync_client/pairing/steps.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::pairing {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;
template <class T>
using Work = quorvane_support::Result<T, BridgeError>;

// Runs `work` with the three sync states on the blocking pool; its failure
// recast for the page.
template <class F>
auto off_thread_with_states(Invocation& call, F&& work) -> std::invoke_result_t<F&, States&> {
    using R = std::invoke_result_t<F&, States&>;
    // The lambda borrows the call and the work by reference; that holds because this function
    // returns the work's own answer and so does not end before it.
    return offload::off_thread([&]() -> R {
        auto found = states(call.states());
        if (!found) return fail(BridgeError::panicked());
        auto answer = work(*found);
        if (!answer) return fail(rewrite_for_pairing(std::move(answer).error()));
        return answer;
    });
}

// The mode must be one pair_mode_of knows. Given "usb", for instance, the command answers an
// invalid-argument error quoting that text, and neither an attempt nor a session is started.
Answer begin_command(Invocation& call) {
    const auto mode_text = QV_TRY(call.arg<std::string>("mode"));
    const auto attempt = QV_TRY(call.arg<std::uint64_t>("attempt"));
    const auto mode = pair_mode_of(mode_text);
    if (!mode) return BridgeError::invalid_argument("mode", error::debug_quoted(mode_text));
    auto session = QV_TRY(off_thread_with_states(call, [&](States& three) {
        return pair_begin_joining(three, three.sync->api_base(), *mode, attempt);
    }));
    // Built before the wipe below; in the other order the page would get an emptied payload and
    // could show no code.
    auto json = to_json(session);
    // The QR secret leaves this process only in the answer.
    wipe_payload(session);
    return Answer::value(json);
}

Answer poll_command(Invocation& call) {
    auto progress = QV_TRY(off_thread_with_states(call, [&](States& three) {
        return pair_poll(*three.auth, *three.sync, three.sync->api_base());
    }));
    return Answer::value(to_json(progress));
}

Answer confirm_command(Invocation& call) {
    auto progress = QV_TRY(off_thread_with_states(call, [&](States& three) {
        return pair_confirm(*three.auth, *three.sync, three.sync->api_base());
    }));
    return Answer::value(to_json(progress));
}

// A joining device whose key has not come yet gets an ordinary value saying "pending", not a
// failure, so the page has to look at the value and ask again.
Answer accept_command(Invocation& call) {
    auto dto = QV_TRY(off_thread_with_states(call, [&](States& three) {
        return pair_accept(three, three.sync->api_base());
    }));
    return Answer::value(to_json(std::move(dto)));
}

Answer waiting_command(Invocation& call) {
    auto session = QV_TRY(off_thread_with_states(call, [&](States& three) {
        return pair_waiting(*three.auth, three.sync->api_base());
    }));
    // No open session is told to the page as null, which keeps it apart from a failed look.
    if (!session) return Answer::value(nullptr);
    return Answer::value(to_json(*session));
}

Answer authorize_command(Invocation& call) {
    const auto attempt = QV_TRY(call.arg<std::uint64_t>("attempt"));
    auto reason = QV_TRY(call.optional_arg<std::string>("reason"));
    // Fetched here but tested inside the work, so that a missing handle is recast like the other
    // failures.
    auto handle = call.states().get<shell::AppHandle>();
    auto progress = QV_TRY(off_thread_with_states(call, [&](States& three) -> Work<PairProgressDto> {
        if (!handle) return fail(BridgeError::panicked());
        // The gate built below works through this lock, so the lock has to live until
        // pair_authorize returns; as a local of the work it does.
        SystemLock lock(handle->platform().session_services());
        return pair_authorize(three, three.sync->api_base(), attempt,
                              LockGate(lock, std::move(reason)));
    }));
    return Answer::value(to_json(progress));
}

// A failure need not end the pairing: pair_release may have put it back in the slot, and the page
// can then send this command again.
Answer release_command(Invocation& call) {
    auto progress = QV_TRY(off_thread_with_states(call, [&](States& three) {
        return pair_release(three, three.sync->api_base());
    }));
    return Answer::value(to_json(progress));
}

Answer cancel_command(Invocation& call) {
    const auto attempt = QV_TRY(call.optional_arg<std::uint64_t>("attempt"));
    (void)offload::off_thread([&]() -> Work<void> {
        auto found = states(call.states());
        if (!found) return {};
        auto& three = *found;
        // With a number, only that attempt is named for cancelling; without one, the call is for
        // whatever pairing is there now.
        if (attempt)
            cancel_attempt(*three.sync, *attempt, *three.auth, three.sync->api_base());
        else
            cancel_pairing_now(*three.auth, *three.sync, three.sync->api_base());
        return {};
    });
    return Answer::value(nullptr);
}

Answer drop_expired_command(Invocation& call) {
    const auto now = QV_TRY(dto::host_now());
    // Brought to whole milliseconds, the unit in which the pairings' expiry is kept.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    QV_TRY_VOID(offload::off_thread([&]() -> Work<void> {
        auto found = states(call.states());
        if (found) drop_if_expired(*found->sync, static_cast<std::int64_t>(ms));
        return {};
    }));
    return Answer::value(nullptr);
}

}  // namespace

// Stops at the first name the dispatcher refuses and returns its error; the names registered
// before it are not taken back.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    struct Entry {
        const char* name;
        Answer (*run)(Invocation&);
    };
    // The names are what the page sends, so changing one here means changing the page as well.
    static constexpr Entry kCommands[] = {
        {"pair_begin", begin_command},
        {"pair_poll_session", poll_command},
        {"pair_confirm_digits", confirm_command},
        {"pair_accept_key", accept_command},
        {"pair_waiting_session", waiting_command},
        {"pair_authorize_session", authorize_command},
        {"pair_release_key", release_command},
        {"pair_cancel", cancel_command},
        {"pair_drop_expired", drop_expired_command},
    };
    for (const Entry& entry : kCommands)
        if (auto registered = dispatcher.register_command(entry.name, entry.run); !registered) return registered;
    return {};
}

}  // namespace quorvane::sync_client::pairing
