/*
 * Runs the sync thread's turns: drive_loop and drive_turn both note the nudge counters, run
 * loop_pass and hand its answer to end_turn, which waits on the wake condition. Each return of
 * loop_pass goes through loop_pass_exit, so the notices, the live target and the troubled mark are
 * settled whatever the outcome. The answer is also a code: wait_ends takes exactly kIdle for an
 * idle wait and other values for plain durations. LoopMemory carries the failure count, which
 * widens the back-off, and whether a nudge other than a focus one ended the last turn, which holds
 * compaction back.
 */
#include "sync_client/drive/loop.hpp"


#include <algorithm>
#include <limits>

#include "auth/key_slots.hpp"
#include "diag/log.hpp"
#include "panics/panics.hpp"
#include "quorvane_sync/backup.hpp"
#include "quorvane_sync/store.hpp"
#include "state/connections.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync_client/drive/notices_read.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {

using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {

// A failed read, a missing cursor row and a row without a relay device all come back as nullopt,
// so callers cannot tell them apart.
std::optional<std::string> loop_relay_device(state::NotebookState& notebook) {
    auto row = notebook.with_reader([](quorvane_storage::Connection& conn) {
        Held reader(Rank::NotebookReader);
        return quorvane_sync::store::cursor::load(conn);
    });
    if (!row || !*row) return std::nullopt;
    return (*row)->relay_device;
}

bool runtime_halted(SyncState& sync) { return sync.runtime().halted; }

// A refused resume is tried again while the slot is empty.
void resume_if_refused(state::NotebookState& notebook) {
    // The slot is looked at again once it is held, since an engine may have arrived after this
    // check. A resume that fails outright leaves the old refusal standing, so the next pass tries
    // again; one that returns replaces it with its own result, which may be another refusal.
    if (!notebook.engine_refusal()) return;
    notebook.with_engine_slot([&](sync::EngineSlot& slot, quorvane_storage::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        if (slot) return;
        auto resumed = state::resume_engine(conn, notebook.session());
        if (!resumed) return;
        if (resumed->engine) slot = std::move(resumed->engine);
        notebook.replace_engine_refusal(resumed->refused);
    });
}

// Writes made without an engine are healed under the drive gate.
void heal_if_owed(SyncState& sync, state::NotebookState& notebook) {
    // Asked before the drive gate is taken, so a pass that owes nothing does not wait for a cycle
    // running elsewhere.
    if (!notebook.direct_writes_owed()) return;
    auto gate = sync.hold_drive_gate();
    sync::direct_writes::heal_at_door(notebook);
}

// Tells the settings hook that the pass brought no good cycle, but only if the count of begun
// cycles still stands where loop_pass read it. The comparison and the call share the drive gate,
// under which cycles run, so no new cycle can slip between them. The catch keeps an exception from
// the hook from ending the loop thread.
void cycle_failed_unless_another_began(SyncState& sync, std::uint64_t begun) {
    auto gate = sync.hold_drive_gate();
    if (sync.drive_memory().cycles_begun() != begun) return;
    auto hook = sync.hooks().settings_hook();
    if (!hook) return;
    try {
        hook->cycle_failed();
    } catch (...) {
        diag::warn("sync", "settings_sync_panicked",
                   {{"when", diag::Value::word("while the drive loop is not running a catch-up")}});
    }
}

// After a good pass: the recovery wrap put back when the relay keyset lacks it.
void put_back_recovery_wrap(const States& three, const PassSteps& steps) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto account = account_id(auth);
    if (!account) return;
    auto key = sync.keys().account_key(auth);
    if (!key || !*key) return;
    if (!steps.quick_client) return;
    auto made = steps.quick_client(auth);
    if (!made) return;
    relay::RelayHttp client = std::move(*made).without_retries();
    // Asked again because making the client can take time, and the put-back may have been disarmed
    // meanwhile.
    if (!sync.drive_memory().put_back_armed()) return;
    auto device_key = auth.reading_item<std::optional<quorvane_sync::DeviceKey>>(
        auth::ItemSlot::DeviceKey, [&]() { return auth::load_device_key(auth.keychain(), *account); });
    if (!device_key || !*device_key) return;
    std::optional<bool> disarm;
    {
        // The client and both keys are at hand by now, so the gate covers only the put-back
        // itself.
        auto gate = sync.hold_drive_gate();
        disarm = notebook.with_sync_drive([&](quorvane_sync::engine::Engine&, quorvane_storage::Connection& conn) {
            Held writer(Rank::NotebookWriter);
            auto row = quorvane_sync::store::cursor::load(conn);
            // Without a cursor row there is no device to act for, and the put-back stays armed.
            if (!row || !*row) return false;
            const quorvane_sync::backup::newest_recovery::ThisDevice self{notebook.session(), (*row)->device};
            auto done = quorvane_sync::backup::newest_recovery::put_back_recovery(self, conn, client, *account, **key,
                                                                                  **device_key);
            if (done) return true;
            // A relay that could not be reached is asked again after the
            // next good pass; every other failure waits for the next focus.
            const auto* relay_failure = done.error().get_if<quorvane_sync::relay::DriveError::Relay>();
            return !(relay_failure && relay_failure->error.kind == quorvane_sync::relay::RelayError::Kind::Transport);
        });
    }
    // An empty answer, like false, leaves the put-back armed for the next good pass.
    if (disarm && *disarm) sync.drive_memory().disarm_put_back();
}

// After a good pass, once per account and launch.
void left_rows_and_old_names(const States& three, const PassSteps& steps) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto account = account_id(auth);
    // The first check is used up here, ahead of the keychain reads and the client, so an early
    // return below is not made up for on the next pass.
    if (!account || !sync.launch_memory().first_left_rows_check(account->text())) return;
    auto rows = auth::left_rows(auth.keychain(), *account);
    auto legacy = auth::legacy_held(auth.keychain());
    const bool any_rows = rows && !rows->empty();
    const bool old_items = legacy && *legacy;
    if ((!any_rows && !old_items) || !steps.quick_client) return;
    auto made = steps.quick_client(auth);
    if (!made) return;
    relay::RelayHttp client = std::move(*made).with_timeout(Millis(8'000)).without_retries();
    // The account is read again because the client was made in between; rows listed for one
    // account must not be removed under another.
    auto still = account_id(auth);
    if (!still || *still != *account) return;
    sync.neighbours()->remove_left_rows(client, auth, *account, loop_relay_device(notebook));
    if (old_items) sync.neighbours()->prove_old_names(client, auth, *account);
}

// What the live stream follows after this pass.
void tell_live_what_to_follow(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Any one of these withdraws the target, so one set by an earlier pass does not outlast
    // consent, a halt or the start of a flow.
    if (nothing_to_drive(three) || !sync.neighbours()->has_consent(notebook.path()) ||
        runtime_halted(sync) || sync.drive_memory().flows_under_way() != 0) {
        sync.live()->want(std::nullopt);
        return;
    }
    auto device = notebook.with_reader([&](quorvane_storage::Connection& conn) -> std::optional<std::string> {
        Held reader(Rank::NotebookReader);
        // A notebook that fails the guard for its session is treated like one without a cursor: it
        // gets no target.
        if (!quorvane_sync::backup::guard(conn, *notebook.session())) return std::nullopt;
        auto row = quorvane_sync::store::cursor::load(conn);
        if (!row || !*row) return std::nullopt;
        return (*row)->relay_device;
    });
    if (!device) {
        sync.live()->want(std::nullopt);
        return;
    }
    sync.live()->want(sync::live::Target{*device, auth.session_epoch()});
}

// The one way out of loop_pass. storage_full_changed has its own statement and take_changed stands
// first in the condition, so both marks are consumed on every exit; called inside the ||, the
// second would be skipped whenever the first was true, and the windows would be told again a pass
// later. The troubled mark is read by end_turn, so it has to be set before the pass returns.
Millis loop_pass_exit(const States& three, bool troubled, Millis answer) {
    SyncState& sync = *three.sync;
    const bool full = sync.storage_full();
    const bool full_changed = sync.drive_memory().storage_full_changed(full);
    if (sync.notices().take_changed() || full_changed) sync.hooks().announce_notices_changed();
    tell_live_what_to_follow(three);
    sync.drive_memory().note_pass_troubled(troubled);
    return answer;
}

}  // namespace

// The window doubles with each failure up to 30 s and is multiplied by a fraction taken from the
// wall clock's sub-millisecond digits; the product is then raised to at least 5 s. With the 2,000
// base and 3 earlier failures the window is 16,000 ms, and a fraction of 0.5 gives 8,000 ms. With
// the 400 base the first four windows (400 to 3,200) all end at 5,000 ms.
Millis back_off(std::string_view word, std::uint32_t& failures, std::chrono::system_clock::time_point wall) {
    const std::uint64_t base = word == health::kUnauthorized || word == health::kServerFailed ? 2'000 : 400;
    // The shift stops at 10 so that a long run of failures cannot shift past the integer's width;
    // 2,000 << 10 is already far above the 30,000 limit.
    const std::uint64_t window = std::min<std::uint64_t>(base << std::min<std::uint32_t>(failures, 10), 30'000);
    const auto since = wall.time_since_epoch();
    double r = 0;
    if (since.count() > 0) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
        r = static_cast<double>(nanos % 1'000'000) / 1'000'000.0;
    }
    r = std::min(r, 0.999);
    std::uint64_t delay = static_cast<std::uint64_t>(r * static_cast<double>(window));
    if (delay <= 5'000) delay = 5'000;
    if (word == health::kSyncClosed && delay <= 60'000) delay = 60'000;
    // Stops at the maximum instead of wrapping to 0, which would shrink the window again.
    if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
    return Millis(delay);
}

Millis loop_pass(const States& three, bool timer_driven, std::uint32_t& failures, const PassSteps& steps,
                 const LoopClock& clock) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Read before any work, so that settle_failure and settle_landing can tell whether something
    // newer started during the pass. When they refuse the result, the pass answers kAgain and
    // leaves the failure count as it was.
    const std::uint64_t noted = sync.starts();
    if (auto account = account_id(auth)) {
        if (auto moved = sync.keys().move_old_keys(auth, *account); !moved)
            diag::warn("sync", "old_key_items_couldnt_be_read_yet",
                       {{"error", diag::Value::error(moved.error().display())}});
    }
    // While a flow is under way no cycle runs, but the reminders are still released at the end of
    // the turn.
    if (sync.drive_memory().flows_under_way() != 0) {
        sync.drive_memory().owe_reminders_release();
        return loop_pass_exit(three, false, kIdle);
    }
    resume_if_refused(notebook);
    heal_if_owed(sync, notebook);
    const std::uint64_t begun = sync.drive_memory().cycles_begun();

    std::optional<CycleResult> ran;
    if (!nothing_to_drive(three) && !runtime_halted(sync) && steps.drive) ran = steps.drive(three);
    // Covers both a pass that ran nothing and one that failed; the count of begun cycles decides
    // whether the hook hears of it.
    if (!ran || !*ran) cycle_failed_unless_another_began(sync, begun);
    if (!ran) {
        sync.drive_memory().owe_reminders_release();
        return loop_pass_exit(three, false, kIdle);
    }
    if (!*ran) {
        if (ran->error().health == health::kRelayGarbled) {
            // The page reads it in words; the log keeps the error's name.
            diag::warn("sync", "relay_answer_broke_the_protocol",
                       {{"error", diag::Value::error(error_name(ran->error().error.debug()))}});
        }
        if (ran->error().health == health::kRelayUnopenable) {
            // Nothing of the page was applied; it is read again after the back-off.
            diag::warn("sync", "relay_page_would_not_open",
                       {{"error", diag::Value::error(error_name(ran->error().error.debug()))}});
        }
        // The second judge works on what the first returns, and both the settling and the back-off
        // use the final verdict, not the raw error.
        const DriveFailure failure = sync.unopened().judge(sync.garbled().judge(ran->error(), clock.steady()),
                                                           unopened_place(notebook), clock.steady());
        if (!sync.settle_failure(noted, failure)) return loop_pass_exit(three, false, kAgain);
        const Millis wait = back_off(failure.health, failures, clock.wall());
        return loop_pass_exit(three, true, wait);
    }

    const PassOutcome& outcome = **ran;
    // The turn-on is forgotten only once the cursor names a relay device.
    if (loop_relay_device(notebook)) {
        if (auto account = account_id(auth)) sync.neighbours()->forget_this_sessions_turn_on(notebook.path(), account->text());
    }
    if (!sync.settle_landing(noted, Landing{outcome.health, outcome.storage_full}))
        return loop_pass_exit(three, false, kAgain);
    // Reset only after the landing was accepted; a superseded pass leaves the count and the memory
    // of both judges alone.
    failures = 0;
    sync.garbled().clear();
    sync.unopened().clear();
    const bool troubled = outcome.storage_full;
    const auto since = clock.wall().time_since_epoch();
    const std::uint64_t now =
        since.count() > 0 ? static_cast<std::uint64_t>(std::chrono::duration_cast<Millis>(since).count()) : 0;
    if (sync.drive_memory().put_back_armed()) put_back_recovery_wrap(three, steps);
    notices::after_cycle(three, static_cast<std::int64_t>(now), steps.quick_client);
    left_rows_and_old_names(three, steps);
    // With the relay's storage full, or its pushes refused, the outbox waits,
    // but a device behind still reads on to the head: only a pass that read
    // nothing new waits.
    const bool outbox_waits = outcome.storage_full || outcome.push_refused;
    // With storage full and more work due, a pass that applied a page answers 50 ms, while one
    // that read nothing falls through to the 60 s idle answer.
    if (outcome.again && (!outbox_waits || outcome.read_on)) return loop_pass_exit(three, troubled, kAgain);
    sync.drive_memory().owe_reminders_release();
    // Refused pushes: the next pass comes when the relay's wait is over; a
    // nudge brings one sooner, which reads but does not push.
    if (outcome.push_refused && !outcome.storage_full) {
        // The fallback covers a hold that has run out by now. Exactly 60,000 ms would be taken by
        // wait_ends for an idle wait, so it becomes 60,001.
        const Millis left = sync.push_pace().held_for(clock.steady()).value_or(kAgain);
        return loop_pass_exit(three, true, left == kIdle ? left + Millis(1) : left);
    }
    // Compaction is left for a quiet turn: not nudged, pulled to the relay's end and with nothing
    // left to push.
    if (timer_driven && outcome.caught_up && outcome.unpushed == 0) sync.neighbours()->compaction_step(three);
    return loop_pass_exit(three, troubled, kIdle);
}

std::chrono::steady_clock::time_point wait_ends(SyncState& sync, Millis answer,
                                                std::chrono::steady_clock::time_point pass_end) {
    if (answer == kIdle) {
        // end_turn calls this with the wake mutex held, so the marks come after it in the lock
        // order.
        Held marks(Rank::LiveMarks);
        return sync.live()->idle_wait_ends(pass_end);
    }
    return pass_end + answer;
}

// Both steps copy api_base, so they do not depend on the argument's lifetime. release_reminders
// stays empty here, which end_turn checks for.
PassSteps product_steps(std::string api_base) {
    PassSteps steps;
    steps.drive = [api_base](const States& three) { return drive_checked(three, api_base); };
    steps.quick_client = [api_base](auth::AuthState& auth) { return relay::client_with_margin(auth, api_base, 0); };
    return steps;
}

namespace {

struct TurnStart {
    std::uint64_t nudges = 0;
    std::uint64_t focus = 0;
};

// Both counters are read under one hold of the wake mutex so that they belong together, and before
// the pass, so that a nudge arriving during it shows as a difference in end_turn.
TurnStart note_turn_start(SyncState& sync) {
    Held wake(Rank::Wake);
    std::lock_guard lock(sync.wake_mutex());
    return TurnStart{sync.nudges_held(), sync.drive_memory().focus_nudges()};
}

// The end of a turn: the reminders' release, then the wait.
void end_turn(SyncState& sync, const TurnStart& start, Millis answer, LoopMemory& memory, const PassSteps& steps,
              const LoopClock& clock, bool wait) {
    // Runs before the wake mutex is taken, so the callback does not hold up a nudge. The mark is
    // consumed even when no callback is set.
    if (sync.drive_memory().take_reminders_release() && steps.release_reminders) steps.release_reminders();
    const auto pass_end = clock.steady();

    Held wake(Rank::Wake);
    std::unique_lock lock(sync.wake_mutex());
    sync.drive_memory().count_pass_ended();
    // A troubled pass does not count as idle even when it answers kIdle, as one with full storage
    // can.
    sync.drive_memory().note_idle_on_marks(answer == kIdle && !sync.drive_memory().last_pass_troubled());
    bool ran_out = false;
    // A nudge that came during the pass skips the wait; its signal is already gone, and waiting
    // would sleep through it.
    if (sync.nudges_held() == start.nudges) {
        if (!wait) {
            ran_out = true;
        } else {
            for (;;) {
                // Worked out anew each round, since the live stream's idle deadline can move while
                // the thread sleeps. A spurious wake just goes round again.
                const auto deadline = wait_ends(sync, answer, pass_end);
                const auto now = clock.steady();
                if (now >= deadline) {
                    ran_out = true;
                    break;
                }
                sync.wake_signal().wait_for(lock, deadline - now);
                if (sync.nudges_held() != start.nudges) break;
            }
        }
    }
    sync.drive_memory().note_idle_on_marks(false);
    if (ran_out) {
        memory.nudged = false;
    } else {
        const std::uint64_t nudges = sync.nudges_held() - start.nudges;
        const std::uint64_t focus = sync.drive_memory().focus_nudges() - start.focus;
        // Focus nudges alone leave the next turn counted as timer-driven: 3 nudges with 3 from
        // focus give false, 3 with 2 from focus give true.
        memory.nudged = nudges != focus;
    }
}

}  // namespace

// Takes the same steps as one round of drive_loop, on states the caller keeps alive, so a change
// to the order there belongs here too.
void drive_turn(const States& states, LoopMemory& memory, const PassSteps& steps, const LoopClock& clock, bool wait) {
    const TurnStart start = note_turn_start(*states.sync);
    const Millis answer = loop_pass(states, !memory.nudged, memory.failures, steps, clock);
    end_turn(*states.sync, start, answer, memory, steps, clock, wait);
}

void drive_loop(HeldStates states, PassSteps steps) {
    panics::set_thread_name(kLoopThread);
    LoopMemory memory;
    const LoopClock clock;
    for (;;) {
        // This hold lasts through end_turn, because the thread waits on the mutex and condition
        // inside this state.
        std::shared_ptr<SyncState> sync = states.sync.lock();
        if (!sync) return;
        const TurnStart start = note_turn_start(*sync);
        Millis answer{0};
        {
            // The notebook and the account state are held for the pass only,
            // never across the wait.
            auto notebook = states.notebook.lock();
            auto auth = states.auth.lock();
            if (!notebook || !auth) return;
            answer = loop_pass(States{notebook, sync, auth}, !memory.nudged, memory.failures, steps, clock);
        }
        end_turn(*sync, start, answer, memory, steps, clock, true);
    }
}

}  // namespace quorvane::sync_client
